// SPDX-License-Identifier: MIT
// Which part of each JPEG 2000 object of a page a window shows, so that its
// decoder decodes that part only.
#pragma once

#include <cstdint>
#include <vector>

#include "Handle.h"
#include "Region.h"

namespace libjpm {

// One window per JPEG 2000 object the page draws (objects that share their
// data get one covering both): the area of the object, at its declared
// size, that the planned window of the page composed at plan.page can
// show, with room for resampling and rounding. Empty when the window is the
// whole page or the page's description is not at hand cheaply.
std::vector<toolkit::DecodeWindow> DecodeWindowsFor(jpm_document& document, uint32_t page,
                                                    Document::Size own, const RegionPlan& plan);

}  // namespace libjpm
