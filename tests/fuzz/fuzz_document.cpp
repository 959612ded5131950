// SPDX-License-Identifier: MIT
// A whole document as the command renders it: every page the file holds,
// each described and then rendered at its own size, with the toolkit's
// default limits. Run with a per-input time limit, so that an input whose
// work or memory the declared counts drive beyond the file is a finding.
// The trailer's page byte is unused; its fault plan applies to page 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "FuzzHarness.h"
#include "HostServices.h"
#include "toolkit/Codecs.h"
#include "toolkit/Toolkit.h"

namespace {

// Pages above this side are rendered at it: the document's loops, not one
// huge fill, are what this target is for.
constexpr uint32_t kMaxSide = 2048;
// The pages of one input; a declared count beyond them is not walked.
constexpr uint32_t kMaxPages = 64;

StatusCode IgnoreRow(uint32_t, HostBitmap*, const uint8_t*, uint32_t, int32_t, int32_t, uint32_t) {
    return 1;
}

// fltInfo then fltLoad of one page; false when the page is not in the table.
bool RenderPage(const fuzz::MemoryFile& file, const fuzz::Trailer& trailer, uint32_t page,
                uint32_t& pageCount) {
    const HostFileHandle handle = HostFileOpen(file.name(), kHostOpenRead, kHostPermRead);
    if (handle == -1) return false;
    fuzz::Trailer asked = trailer;
    asked.page = static_cast<int32_t>(page);
    if (page != 1) asked.hasFault = false;
    ImageInfo info;
    FilterCache cache{};
    const StatusCode status = fuzz::ArmAndRunInfo(handle, asked, info, cache);
    HostFileClose(handle);
    if (status != 1) {
        toolkit::ClearFaultPlan();
        fltFreeData(cache.document, 0);
        return status != -310;
    }
    pageCount = info.totalPages;
    HostBitmap target{};
    target.recordSize = kHostBitmapSize;
    target.width = static_cast<int32_t>(std::clamp<uint32_t>(info.width, 1, kMaxSide));
    target.height = static_cast<int32_t>(std::clamp<uint32_t>(info.height, 1, kMaxSide));
    target.bitsPerPixel = info.bitsPerPixel <= 1 ? 1 : info.bitsPerPixel <= 8 ? 8 : 24;
    LoadRequest load{};
    load.fileName = file.name();
    load.bitmap = &target;
    load.RowCallback = IgnoreRow;
    load.filterCache = &cache;
    load.DecodeFromMemory = HostDecodeFromMemory;
    load.SetDecodeCallback = HostSetDecodeCallback;
    toolkit::BeginPagePixels(toolkit::GetLimits().maxPagePixels);
    fltLoad(&load);
    toolkit::EndPagePixels();
    toolkit::ClearFaultPlan();
    fltFreeData(cache.document, 0);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetupWithDefaultLimits();
    std::span<const uint8_t> bytes(data, size);
    const fuzz::Trailer trailer = fuzz::TakeTrailer(bytes);
    {
        fuzz::MemoryFile file(bytes);
        uint32_t pageCount = 1;
        for (uint32_t page = 1; page <= std::min(pageCount, kMaxPages); ++page)
            if (!RenderPage(file, trailer, page, pageCount)) break;
    }
    fuzz::RequireNothingHeld("fuzz_document");
    return 0;
}
