#include "PageMemory.h"

#include <malloc.h>

#include "Ledger.h"

// AddressSanitizer keeps its own heap; glibc's malloc_trim walks arenas it
// never set up and crashes when several threads decode at once.
#if defined(__SANITIZE_ADDRESS__)
#define JPM_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JPM_ADDRESS_SANITIZER
#endif
#endif

namespace toolkit::detail {
namespace {

thread_local bool pageTrimDue = true;

}  // namespace

void NotePageBegun() { pageTrimDue = true; }

void TrimAfterFirstDecodeOfPage() {
    if (!pageTrimDue) return;
    pageTrimDue = false;
    DropSpareStorage();
#ifndef JPM_ADDRESS_SANITIZER
    malloc_trim(0);
#endif
}

}  // namespace toolkit::detail
