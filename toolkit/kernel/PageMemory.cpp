#include "PageMemory.h"

#include <malloc.h>

namespace toolkit::detail {
namespace {

thread_local bool pageTrimDue = true;

}  // namespace

void NotePageBegun() { pageTrimDue = true; }

void TrimAfterFirstDecodeOfPage() {
    if (!pageTrimDue) return;
    pageTrimDue = false;
    malloc_trim(0);
}

}  // namespace toolkit::detail
