// SPDX-License-Identifier: MIT
// A request's region and size resolved against a page: the page's pixels
// taken and the size they are drawn at, within the server's limits.
#pragma once

#include <cstdint>
#include <variant>

#include "Request.h"

namespace serve {

struct Limits {
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    uint64_t maxArea = 0;
};

struct Rect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct Extent {
    uint32_t width = 0, height = 0;
};

// The region on a page of width x height; a region reaching past the page
// is cut at its edge, one starting outside it is refused.
std::variant<Rect, Refusal> ResolveRegion(const RegionRequest& region, uint32_t width, uint32_t height);

// The size a region of width x height is drawn at.
std::variant<Extent, Refusal> ResolveSize(const SizeRequest& size, uint32_t width, uint32_t height,
                                          const Limits& limits);

// The largest size of the region's aspect within the limits: `max`.
Extent LargestWithin(uint32_t width, uint32_t height, const Limits& limits);

// The size of the thumbnail made for a page that holds none of its own: the
// larger side 256, never larger than the page.
Extent ThumbnailSize(uint32_t width, uint32_t height);

// The output's sides after a rotation.
Extent Rotated(Extent extent, uint32_t rotation);

}  // namespace serve
