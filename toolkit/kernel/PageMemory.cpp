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

// Free heap memory below this stays for the next allocations to reuse.
constexpr size_t kWorthTrimming = size_t{4} << 20;

thread_local bool pageTrimDue = true;
thread_local bool trimsSkipped = false;

}  // namespace

void NotePageBegun() { pageTrimDue = true; }

void SkipTrimsOnThisThread() { trimsSkipped = true; }

void TrimAfterDecode() {
    if (trimsSkipped) return;
#ifndef JPM_ADDRESS_SANITIZER
    if (pageTrimDue) {
        pageTrimDue = false;
        DropSpareStorage();
        malloc_trim(0);
        return;
    }
    // The spare is kept: it serves the resize that follows this decode.
    if (mallinfo2().fordblks >= kWorthTrimming) malloc_trim(0);
#else
    if (pageTrimDue) {
        pageTrimDue = false;
        DropSpareStorage();
    }
#endif
}

}  // namespace toolkit::detail
