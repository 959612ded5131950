// SPDX-License-Identifier: MIT
// Choosing how many resolution levels of a JPEG 2000 image to leave out
// when the caller needs it smaller than its full size.
#pragma once

#include <cstdint>

namespace toolkit::codecs {

// A reference-grid coordinate once `levels` resolution levels are
// discarded: ceil(value / 2^levels).
uint32_t ReducedCoordinate(uint32_t value, uint32_t levels);

// Samples along one axis of the reference grid [start, end) once `levels`
// resolution levels are discarded: ceil(end / 2^levels) - ceil(start / 2^levels).
uint32_t ReducedSpan(uint32_t start, uint32_t end, uint32_t levels);

// The most levels (below `resolutions`) that can be discarded while the
// image keeps at least neededWidth x neededHeight samples; a needed side of
// 0 asks for the full size.
uint32_t LevelsToDiscard(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t resolutions,
                         uint32_t neededWidth, uint32_t neededHeight);

}  // namespace toolkit::codecs
