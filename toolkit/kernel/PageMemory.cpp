#include "PageMemory.h"

#include <malloc.h>

#include <cstdint>

#include "Ledger.h"

namespace toolkit::detail {
namespace {

// Free heap memory below this stays for the next allocations to reuse.
constexpr size_t kWorthTrimming = size_t{4} << 20;

thread_local bool pageTrimDue = true;

}  // namespace

void NotePageBegun() { pageTrimDue = true; }

void TrimAfterDecode() {
    if (pageTrimDue) {
        pageTrimDue = false;
        DropSpareStorage();
        malloc_trim(0);
        return;
    }
    // The spare is kept: it serves the resize that follows this decode.
    if (mallinfo2().fordblks >= kWorthTrimming) malloc_trim(0);
}

}  // namespace toolkit::detail
