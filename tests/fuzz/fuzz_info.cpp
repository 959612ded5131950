// SPDX-License-Identifier: MIT
// The container parser alone: fltInfo on any bytes, with the page number and
// a fault plan taken from the input's trailer.
#include "FuzzHarness.h"
#include <cstdio>
#include <cstdlib>

#include "HostServices.h"
#include "toolkit/Toolkit.h"

// Opens the input as an in-memory file, runs the info call on the page the trailer asks for, and
// checks what it reports. A failure must leave no document in the cache, and a success must name a
// page from 1 to the total. The fault plan is cleared before the checks and the clean-up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    std::span<const uint8_t> bytes(data, size);
    const fuzz::Trailer trailer = fuzz::TakeTrailer(bytes);
    {
        fuzz::MemoryFile file(bytes);
        const HostFileHandle handle = HostFileOpen(file.name(), kHostOpenRead, kHostPermRead);
        if (handle == -1) return 0;

        ImageInfo info;
        FilterCache cache{};
        const StatusCode status = fuzz::ArmAndRunInfo(handle, trailer, info, cache);
        toolkit::ClearFaultPlan();
        if (status != 1 && cache.document != nullptr) {
            std::fprintf(stderr, "fuzz_info: failed with %d but left a document cached\n", status);
            std::abort();
        }
        if (status == 1 && (info.pageNumber < 1 || info.pageNumber > info.totalPages)) {
            std::fprintf(stderr, "fuzz_info: page %u of %u reported\n", info.pageNumber,
                         info.totalPages);
            std::abort();
        }
        fltFreeData(cache.document, 0);
        HostFileClose(handle);
    }
    // Stands outside the block so that the MemoryFile has been destroyed by now and cannot count
    // as held.
    fuzz::RequireNothingHeld("fuzz_info");
    return 0;
}
