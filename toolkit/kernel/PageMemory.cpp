#include "PageMemory.h"

#include <malloc.h>

#include "Ledger.h"

namespace toolkit::detail {
namespace {

thread_local bool pageTrimDue = true;

}  // namespace

void NotePageBegun() { pageTrimDue = true; }

void TrimAfterFirstDecodeOfPage() {
    if (!pageTrimDue) return;
    pageTrimDue = false;
    DropSpareStorage();
    malloc_trim(0);
}

}  // namespace toolkit::detail
