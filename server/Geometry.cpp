// SPDX-License-Identifier: MIT
#include "Geometry.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace serve {
namespace {

// length * by / over, to the nearest whole.
uint64_t Ratio(uint64_t length, uint64_t by, uint64_t over) { return (length * by + over / 2) / over; }

Refusal Malformed(std::string reason) { return Refusal{400, std::move(reason)}; }

std::string Sides(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

std::variant<Rect, Refusal> ResolveRegion(const RegionRequest& region, uint32_t width, uint32_t height) {
    switch (region.kind) {
    case RegionKind::Full: return Rect{0, 0, width, height};
    case RegionKind::Square: {
        // Centres the square, with an odd pixel left over on the right or bottom: a page of 1000 x
        // 601 gives side 601 at x 199, leaving 200 on the right.
        const uint32_t side = std::min(width, height);
        return Rect{(width - side) / 2, (height - side) / 2, side, side};
    }
    case RegionKind::Pixels:
        // This test has to come before the subtractions below, which are unsigned and would wrap.
        // On a page 100 wide, x 90 with width 50 is cut to 10.
        if (region.x >= width || region.y >= height)
            return Malformed("the region starts outside the page of " + Sides(width, height));
        return Rect{region.x, region.y, std::min(region.width, width - region.x),
                    std::min(region.height, height - region.y)};
    case RegionKind::Percent: {
        // Corners to the nearest pixel, so regions that tile the page in
        // percentages meet without gaps.
        const auto at = [](double percent, uint32_t side) {
            return std::llround(std::min(percent, 1000.0) * side / 100.0);
        };
        const long long left = at(region.px, width), top = at(region.py, height);
        // Rounds the far corner from the sum, not the width by itself. On a side of 101, 0 + 50
        // percent covers 0 to 51 and 50 + 50 percent covers 51 to 101.
        const long long right = std::min<long long>(at(region.px + region.pwidth, width), width);
        const long long bottom = std::min<long long>(at(region.py + region.pheight, height), height);
        if (left >= width || top >= height)
            return Malformed("the region starts outside the page of " + Sides(width, height));
        // Both corners can round to the same pixel: on a side of 100, 10.1 percent with a width of
        // 0.2 runs from 10 to 10.
        if (right <= left || bottom <= top) return Malformed("the region holds no whole pixel");
        return Rect{static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right - left),
                    static_cast<uint32_t>(bottom - top)};
    }
    }
    return Malformed("unknown region");
}

// Takes the smallest of three scales; the area's is a square root because it applies to both
// sides. For 4000 x 2000 within 3000 x 3000 and 2000000 pixels, the sides allow 0.75 and the area
// 0.5, giving 2000 x 1000. The scale may exceed 1, so small regions are enlarged. Both sides must
// be above zero, as they are divisors.
Extent LargestWithin(uint32_t width, uint32_t height, const Limits& limits) {
    double scale = std::min(double(limits.maxWidth) / width, double(limits.maxHeight) / height);
    scale = std::min(scale, std::sqrt(double(limits.maxArea) / (double(width) * height)));
    const auto side = [scale](uint32_t length) {
        return static_cast<uint32_t>(std::clamp(std::floor(length * scale), 1.0, 2147483647.0));
    };
    return Extent{side(width), side(height)};
}

std::variant<Extent, Refusal> ResolveSize(const SizeRequest& size, uint32_t width, uint32_t height,
                                          const Limits& limits) {
    const bool overLimits = width > limits.maxWidth || height > limits.maxHeight ||
                            uint64_t{width} * height > limits.maxArea;
    Extent out;
    switch (size.kind) {
    case SizeKind::Max:
        // Max returns from here and skips the checks at the end. Without ^ a region within the
        // limits keeps its own size.
        if (size.upscale || overLimits) return LargestWithin(width, height, limits);
        return Extent{width, height};
    case SizeKind::Width:
        if (size.width > width && !size.upscale)
            return Malformed("width " + std::to_string(size.width) + " enlarges the region without ^");
        // A region of 600 x 401 at width 300 gets height 201, from 200.5 rounded up. The cap keeps
        // a huge result from wrapping to a small number in the cast.
        out = {size.width, static_cast<uint32_t>(std::min<uint64_t>(Ratio(height, size.width, width), UINT32_MAX))};
        break;
    case SizeKind::Height:
        if (size.height > height && !size.upscale)
            return Malformed("height " + std::to_string(size.height) + " enlarges the region without ^");
        out = {static_cast<uint32_t>(std::min<uint64_t>(Ratio(width, size.height, height), UINT32_MAX)), size.height};
        break;
    case SizeKind::Percent: {
        const double w = std::round(width * size.percent / 100.0), h = std::round(height * size.percent / 100.0);
        // Tested while still a double, because converting a value beyond 32 bits to uint32_t is
        // undefined.
        if (w > 4294967295.0 || h > 4294967295.0) return Malformed("the size is beyond the server's limits");
        out = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
        break;
    }
    case SizeKind::Exact:
        if ((size.width > width || size.height > height) && !size.upscale)
            return Malformed("size " + Sides(size.width, size.height) + " enlarges the region without ^");
        out = {size.width, size.height};
        break;
    case SizeKind::Fit: {
        // The side whose ratio is the smaller sets the scale; without ^ it
        // is at most 1.
        const bool byWidth = uint64_t{size.width} * height <= uint64_t{size.height} * width;
        // The ratios are compared by cross products in 64 bits, without division. For 1000 x 500
        // in a box of 300 x 300, 150000 is below 300000, so the width rules and the result is 300
        // x 150.
        if (byWidth) {
            out = {size.width, static_cast<uint32_t>(std::min<uint64_t>(Ratio(height, size.width, width), size.height))};
        } else {
            out = {static_cast<uint32_t>(std::min<uint64_t>(Ratio(width, size.height, height), size.width)), size.height};
        }
        // A box larger than the region gives the region's own size: 100 x 50 in 300 x 300 comes to
        // 300 x 150 and falls back to 100 x 50.
        if (!size.upscale && (out.width > width || out.height > height)) out = {width, height};
        break;
    }
    }
    // A thin region can round away: 1000 x 1 at width 100 gives a height of 0.
    if (out.width == 0 || out.height == 0) return Malformed("the size leaves no pixel");
    if (out.width > limits.maxWidth || out.height > limits.maxHeight ||
        uint64_t{out.width} * out.height > limits.maxArea)
        return Malformed("size " + Sides(out.width, out.height) + " is beyond the server's limits (" +
                         Sides(limits.maxWidth, limits.maxHeight) + ", " + std::to_string(limits.maxArea) +
                         " pixels)");
    return out;
}

// The shorter side is rounded down but kept at 1 or more: 4000 x 1000 gives 256 x 64. The last
// step caps both sides at the page, so 100 x 50 stays 100 x 50 instead of 256 x 128. A page with a
// zero side gives an empty extent, which also avoids dividing by zero.
Extent ThumbnailSize(uint32_t width, uint32_t height) {
    constexpr uint64_t kSide = 256;
    if (width == 0 || height == 0) return {};
    const bool byWidth = width >= height;
    const uint64_t w = byWidth ? kSide : std::max<uint64_t>(1, uint64_t{width} * kSide / height);
    const uint64_t h = byWidth ? std::max<uint64_t>(1, uint64_t{height} * kSide / width) : kSide;
    return {static_cast<uint32_t>(std::min<uint64_t>(w, width)), static_cast<uint32_t>(std::min<uint64_t>(h, height))};
}

Extent Rotated(Extent extent, uint32_t rotation) {
    return rotation == 90 || rotation == 270 ? Extent{extent.height, extent.width} : extent;
}

}  // namespace serve
