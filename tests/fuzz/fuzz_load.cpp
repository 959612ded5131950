// SPDX-License-Identifier: MIT
// Page rendering: fltInfo, then fltLoad into a small target bitmap, then
// fltFreeData. The trailer picks the page, the target depth, a fault plan
// and whether the whole page is scaled to a target of a third its size.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "FuzzHarness.h"
#include "HostServices.h"
#include "toolkit/Codecs.h"
#include "toolkit/Toolkit.h"

namespace {

// Keeps inputs fast: a page is rendered at most this many pixels per side.
constexpr uint32_t kMaxTargetSide = 256;

struct RowState {
    int32_t expectedRow = 0;
    uint32_t checksum = 0;
};
RowState g_rows;

// Reads the whole row so a short buffer shows up, and checks the order and
// flags the filter promises.
StatusCode CheckRow(uint32_t, HostBitmap* page, const uint8_t* row, uint32_t flags,
                    int32_t rowIndex, int32_t rowCount, uint32_t) {
    const bool first = rowIndex == 0;
    const bool last = rowIndex == page->height - 1;
    const uint32_t expectedFlags = 3u | (first ? 4u : 0u) | (last ? 8u : 0u);
    if (rowIndex != g_rows.expectedRow || rowCount != 1 || flags != expectedFlags) {
        std::fprintf(stderr, "fuzz_load: row %d (expected %d), count %d, flags %u\n", rowIndex,
                     g_rows.expectedRow, rowCount, flags);
        std::abort();
    }
    for (uint32_t i = 0; i < page->bytesPerLine; ++i) g_rows.checksum += row[i];
    ++g_rows.expectedRow;
    return 1;
}

int32_t TargetDepth(int choice, uint32_t infoDepth) {
    switch (choice) {
    case 1: return 1;
    case 2: return 8;
    case 3: return 24;
    default: return infoDepth <= 1 ? 1 : infoDepth <= 8 ? 8 : 24;
    }
}

}  // namespace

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
        const StatusCode infoStatus = fuzz::ArmAndRunInfo(handle, trailer, info, cache);
        HostFileClose(handle);

        // Without a parsed document fltLoad parses on its own, a path worth
        // reaching too; the page size is then the host's choice.
        HostBitmap target{};
        target.recordSize = kHostBitmapSize;
        target.width = infoStatus == 1 ? static_cast<int32_t>(std::min(info.width, kMaxTargetSide)) : 64;
        target.height = infoStatus == 1 ? static_cast<int32_t>(std::min(info.height, kMaxTargetSide)) : 64;
        target.bitsPerPixel = static_cast<uint32_t>(TargetDepth(trailer.depthChoice, info.bitsPerPixel));
        if (trailer.fitPage && infoStatus == 1) {
            target.width = static_cast<int32_t>(std::clamp(info.width / 3, 1u, kMaxTargetSide));
            target.height = static_cast<int32_t>(std::clamp(info.height / 3, 1u, kMaxTargetSide));
        }

        LoadRequest load{};
        load.fileName = file.name();
        load.bitmap = &target;
        load.RowCallback = CheckRow;
        load.filterCache = &cache;
        load.DecodeFromMemory = HostDecodeFromMemory;
        load.SetDecodeCallback = HostSetDecodeCallback;
        if (trailer.fitPage) load.pageFit = kScalePageToTarget;
        g_rows = {};
        const StatusCode loadStatus = fltLoad(&load);
        toolkit::ClearFaultPlan();
        if (loadStatus == 1 && g_rows.expectedRow != target.height) {
            std::fprintf(stderr, "fuzz_load: success after %d of %d rows\n", g_rows.expectedRow,
                         target.height);
            std::abort();
        }
        fltFreeData(cache.document, 0);
    }
    fuzz::RequireNothingHeld("fuzz_load");
    return 0;
}
