// SPDX-License-Identifier: MIT
#include "Jpeg2000Reduce.h"

namespace toolkit::codecs {
namespace {

// Grok accepts at most this many discarded levels (32 resolutions in all).
constexpr uint32_t kMaxLevels = 31;

}  // namespace

uint32_t ReducedCoordinate(uint32_t value, uint32_t levels) {
    // The 64-bit sum keeps a value near 2^32 from wrapping while it is rounded up; 5 at one level
    // gives (5 + 1) >> 1 = 3.
    if (levels > kMaxLevels) return 0;
    return static_cast<uint32_t>((uint64_t{value} + (uint64_t{1} << levels) - 1) >> levels);
}

uint32_t ReducedSpan(uint32_t start, uint32_t end, uint32_t levels) {
    if (end <= start || levels > kMaxLevels) return 0;
    // Each end is rounded by itself, so the result depends on the origin as well as the length: at
    // one level [0, 3) keeps 2 samples, [1, 4) only 1.
    return ReducedCoordinate(end, levels) - ReducedCoordinate(start, levels);
}

uint32_t LevelsToDiscard(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t resolutions,
                         uint32_t neededWidth, uint32_t neededHeight) {
    if (neededWidth == 0 || neededHeight == 0 || resolutions < 2) return 0;
    const uint32_t most = resolutions - 1 < kMaxLevels ? resolutions - 1 : kMaxLevels;
    uint32_t levels = 0;
    // A span never grows with the level, so the first failure ends the search: [0, 1000) with 300
    // needed passes at 500, fails at 250 and yields 1.
    while (levels < most && ReducedSpan(x0, x1, levels + 1) >= neededWidth &&
           ReducedSpan(y0, y1, levels + 1) >= neededHeight)
        ++levels;
    return levels;
}

}  // namespace toolkit::codecs
