#include "PageMemory.h"

#include <malloc.h>

#include <cstdint>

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
thread_local bool trimsSkipped = false;

}  // namespace

void NotePageBegun() { pageTrimDue = true; }

void SkipTrimsOnThisThread() { trimsSkipped = true; }

void TrimAfterDecode() {
    if (trimsSkipped) return;
    // Once a page: what the decoders of the page before left free goes back.
    // The page's later decodes reuse what the earlier ones freed, and the
    // spare serves the resize that follows; trimming after each only has
    // the next decode fault the same memory in again.
    if (pageTrimDue) {
        pageTrimDue = false;
        DropSpareStorage();
#ifndef JPM_ADDRESS_SANITIZER
        malloc_trim(0);
#endif
    }
}

}  // namespace toolkit::detail
