// SPDX-License-Identifier: MIT
#include "Region.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Rounding.h"

namespace libjpm {
namespace {

std::string Describe(Window window) {
    return std::to_string(window.width) + " x " + std::to_string(window.height) + " at " +
           std::to_string(window.x) + "," + std::to_string(window.y);
}

}  // namespace

// The power of two a deep-zoom tile is reduced by: its output is its
// window's sides over 2^k rounded up, on both axes. 0 when there is none.
uint32_t TileReduction(Window window, Document::Size out) {
    for (uint32_t k = 1; k < 31; ++k) {
        const uint64_t step = uint64_t{1} << k;
        if (out.width == (window.width + step - 1) / step && out.height == (window.height + step - 1) / step)
            return k;
        if (step > window.width && step > window.height) break;
    }
    return 0;
}

Result<RegionPlan> PlanRegion(const PageInfo& info, Window window, Document::Size out) {
    if (window.width == 0 || window.height == 0 || out.width == 0 || out.height == 0)
        return Error{kBadArgument, "a region and its output need a width and a height"};
    if (window.x >= info.width || window.y >= info.height || window.width > info.width - window.x ||
        window.height > info.height - window.y)
        return Error{kBadArgument, "the region " + Describe(window) + " is not inside the page of " +
                                       std::to_string(info.width) + " x " + std::to_string(info.height)};
    uint64_t pageWidth = RoundedRatio(info.width, out.width, window.width);
    uint64_t pageHeight = RoundedRatio(info.height, out.height, window.height);
    // Every tile of a level, edge tiles too, comes from one composed page.
    if (const uint32_t k = TileReduction(window, out); k != 0) {
        const uint64_t step = uint64_t{1} << k;
        pageWidth = (info.width + step - 1) / step;
        pageHeight = (info.height + step - 1) / step;
    }
    if (pageWidth > INT32_MAX || pageHeight > INT32_MAX)
        return Error{kBadArgument, "the region " + Describe(window) + " drawn at " +
                                       std::to_string(out.width) + " x " + std::to_string(out.height) +
                                       " needs a page too large to compose"};
    // Rounding can make the composed page narrower than the output only by
    // a pixel or so; such a window does not fit on it.
    if (pageWidth < out.width || pageHeight < out.height)
        return Error{kBadArgument, "the region " + Describe(window) + " cannot be drawn at " +
                                       std::to_string(out.width) + " x " + std::to_string(out.height)};
    RegionPlan plan;
    plan.page = {static_cast<uint32_t>(pageWidth), static_cast<uint32_t>(pageHeight)};
    plan.scaled = plan.page.width != info.width || plan.page.height != info.height;
    const uint64_t left = RoundedRatio(window.x, pageWidth, info.width);
    const uint64_t top = RoundedRatio(window.y, pageHeight, info.height);
    plan.window = {static_cast<uint32_t>(std::min<uint64_t>(left, pageWidth - out.width)),
                   static_cast<uint32_t>(std::min<uint64_t>(top, pageHeight - out.height)), out.width,
                   out.height};
    return plan;
}

void CopyPixels(const uint8_t* source, uint32_t first, uint32_t count, uint32_t depth, uint8_t* target) {
    if (depth != 1) {
        const size_t bytes = depth / 8;
        std::memcpy(target, source + size_t{first} * bytes, size_t{count} * bytes);
        return;
    }
    const size_t outBytes = (size_t{count} + 7) / 8;
    if (first % 8 == 0) {
        std::memcpy(target, source + first / 8, outBytes);
    } else {
        const unsigned shift = first % 8;
        const uint8_t* from = source + first / 8;
        // The last output byte may take its low bits from past the window's
        // own bytes: only while they are still inside the source's row.
        const size_t sourceBytes = (size_t{first} + count + 7) / 8 - first / 8;
        for (size_t i = 0; i < outBytes; ++i) {
            const unsigned high = static_cast<unsigned>(from[i]) << shift;
            const unsigned low = i + 1 < sourceBytes ? from[i + 1] >> (8 - shift) : 0;
            target[i] = static_cast<uint8_t>(high | low);
        }
    }
    // Bits past the window are clear, as in every rendered row.
    if (const unsigned spare = count % 8; spare != 0)
        target[outBytes - 1] &= static_cast<uint8_t>(0xFF00u >> spare);
}

Status RenderRegion(Document& document, uint32_t page, uint32_t depth, const RegionPlan& plan,
                    const WindowSink& sink, std::vector<toolkit::AheadDecode> ahead,
                    std::vector<toolkit::DecodeWindow> windows) {
    const Window& window = plan.window;
    const uint32_t last = window.y + window.height - 1;
    std::vector<uint8_t> scratch((size_t{window.width} * depth + 7) / 8);
    bool complete = false;
    const RowSink keepWindow = [&](const Row& row) {
        if (row.index > last) return false;
        const uint32_t index = row.index;
        if (index < window.y) return true;
        const size_t need = (size_t{window.x} + window.width) * depth;
        if (row.bytes.size() * 8 < need) return false;
        CopyPixels(row.bytes.data(), window.x, window.width, depth, scratch.data());
        if (!sink(index - window.y, scratch)) return false;
        // Rows below the window are not wanted: the render stops here.
        complete = index == last;
        return !complete;
    };
    // Set for this render only: a later one on the thread decodes whole.
    struct Windows {
        explicit Windows(std::vector<toolkit::DecodeWindow> set) { toolkit::SetDecodeWindows(std::move(set)); }
        ~Windows() { toolkit::ClearDecodeWindows(); }
    } windowsSet(std::move(windows));
    // Rows above and below the window are never composed.
    struct Rows {
        explicit Rows(toolkit::RowsWanted rows) { toolkit::SetRowsWanted(rows); }
        ~Rows() { toolkit::ClearRowsWanted(); }
    } rowsSet({static_cast<int32_t>(plan.page.width), static_cast<int32_t>(plan.page.height),
               static_cast<int32_t>(window.y), static_cast<int32_t>(last + 1)});
    const toolkit::BoundDecodedObjects kept(document.KeptObjects());
    // The next window reuses what this one's decodes leave free.
    const toolkit::FreeMemoryKept freeMemoryKept;
    Status rendered =
        document.Render(page, depth, keepWindow, plan.scaled ? plan.page : Document::Size{}, std::move(ahead));
    if (!rendered && complete && rendered.error().status == kStoppedBySink) return Done{};
    return rendered;
}

}  // namespace libjpm
