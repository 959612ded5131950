// SPDX-License-Identifier: MIT
// The windows set for the page this thread renders: which part of each
// object (known by its coded bytes) the render will show.
#pragma once

#include "PageDecodeCache.h"

namespace toolkit::codecs {

// Marks the request windowed, with its area, when a window was set for its
// data; requests for data of their own (raw) are left as they are.
void ApplyDecodeWindow(DecodeRequest& request);

// Counts a decode that decoded a window only.
void CountWindowedDecode();

}  // namespace toolkit::codecs
