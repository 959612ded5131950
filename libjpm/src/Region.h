// SPDX-License-Identifier: MIT
// A window of a page drawn at a size of its own: the page composed at the
// size that draws the window at that size, and only the window's rows and
// columns kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "Library.h"

namespace libjpm {

struct Window {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Where a window lies on the page composed for it.
struct RegionPlan {
    Document::Size page;  // the page's size as composed; its own when the window is not scaled
    Window window;        // on the page as composed: width and height are the output's
    bool scaled = false;
};

// The composed page is the page's size times out/window on each axis,
// rounded, or for a window drawn at its sides over 2^k rounded up (a
// deep-zoom tile), the page's sides over 2^k rounded up. The window's
// corner is scaled by composed/own, moved in where the output would pass
// the composed page's edge.
Result<RegionPlan> PlanRegion(const PageInfo& info, Window window, Document::Size out);

// Takes each row of the window, from 0, packed as a rendered row; false
// stops the render (kStoppedBySink).
using WindowSink = std::function<bool(uint32_t index, std::span<const uint8_t> row)>;

// Renders the planned window row by row into the sink. `ahead`: decodes
// started while the page is composed (own size only); `windows`: the parts
// of its JPEG 2000 objects the window shows, the rest left undecoded.
Status RenderRegion(Document& document, uint32_t page, uint32_t depth, const RegionPlan& plan,
                    const WindowSink& sink, std::vector<toolkit::AheadDecode> ahead = {},
                    std::vector<toolkit::DecodeWindow> windows = {});

// Copies `count` pixels of `depth` bits from pixel `first` of `source` to
// the start of `target`; 1-bit pixels are packed most significant first.
void CopyPixels(const uint8_t* source, uint32_t first, uint32_t count, uint32_t depth, uint8_t* target);

}  // namespace libjpm
