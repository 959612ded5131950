// SPDX-License-Identifier: MIT
// Walks a JPEG 2000 codestream or JP2 file far enough to know that every
// tile-part the main header promises is present. Grok decodes what it is
// given of a cut stream without complaint, so truncation is found here.
#pragma once

#include <cstdint>
#include <span>

namespace toolkit::codecs {

// kSuccess when the data holds a whole codestream, kTruncated when it ends
// early, kDecodeFailed when its markers or boxes make no sense.
int32_t CheckJpeg2000Complete(std::span<const uint8_t> data);

}  // namespace toolkit::codecs
