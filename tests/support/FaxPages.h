// SPDX-License-Identifier: MIT
// Two fax-resolution pages for the tests of every door: page 1 is 408 x 196
// pixels at 204 x 98 dpi (both axes to the same power of ten), page 2 is
// 196 x 408 at 98 x 204 dpi with each axis to a power of its own. Each is
// one MMR-coded bilevel object of one-pixel strokes across the axis of the
// higher resolution, at uneven spacing.
#pragma once

#include <cstdint>
#include <vector>

#include "JpmWriter.h"

namespace testsupport {

struct FaxPage {
    uint32_t width, height;
    uint32_t xDpi, yDpi;
};
inline constexpr FaxPage kFaxPages[2] = {{408, 196, 204, 98}, {196, 408, 98, 204}};

// Whether page `page` (1 or 2) is black at (x, y).
bool FaxBlack(int page, uint32_t x, uint32_t y);

DocumentSpec FaxDocument();

}  // namespace testsupport
