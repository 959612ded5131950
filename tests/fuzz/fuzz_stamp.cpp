// SPDX-License-Identifier: MIT
// Stamp extraction: fltGetStamp copies a thumbnail's codestream into a
// temporary file under the private $TMPDIR and loads it with the toolkit.
#include <cstdio>
#include <cstdlib>

#include "FuzzHarness.h"
#include "HostServices.h"
#include "toolkit/Codecs.h"
#include "toolkit/Toolkit.h"

// Asks fltGetStamp for the thumbnail of the page the trailer names, with HostLoadFile as the
// loader and the trailer's faults armed around that one call. On success every row of the bitmap
// must be readable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    std::span<const uint8_t> bytes(data, size);
    const fuzz::Trailer trailer = fuzz::TakeTrailer(bytes);
    {
        fuzz::MemoryFile file(bytes);

        HostBitmap bitmap{};
        bitmap.recordSize = kHostBitmapSize;
        LoadOptions options{};
        options.recordSize = sizeof(LoadOptions);
        options.pageNumber = trailer.page;
        StampRequest request{};
        request.fileName = file.name();
        request.bitmap = &bitmap;
        request.loadOptions = &options;
        request.LoadFile = HostLoadFile;

        fuzz::ArmFaults(trailer);
        const StatusCode status = fltGetStamp(&request);
        toolkit::ClearFaultPlan();
        // The options belong to the caller, so the call must leave the page number as it was,
        // whether it succeeds or fails.
        if (options.pageNumber != trailer.page) {
            std::fprintf(stderr, "fuzz_stamp: the request's page number was changed\n");
            std::abort();
        }
        if (status == 1 && !fuzz::ReadEveryRow(bitmap)) {
            std::fprintf(stderr, "fuzz_stamp: loaded thumbnail record is inconsistent\n");
            std::abort();
        }
        // Goes by the storage flag and not the status, so pixels are freed after either outcome
        // and the final check sees real leaks only.
        if (bitmap.flags & kBitmapHasStorage) HostBitmapFree(&bitmap);
    }
    fuzz::RequireNothingHeld("fuzz_stamp");
    return 0;
}
