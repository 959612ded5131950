// SPDX-License-Identifier: MIT
// The toolkit's decoders, one per coding, as the dispatcher calls them.
// Each decodes into a scratch record that holds no storage; on failure it
// may leave storage there, which the scratch's owner releases.
#pragma once

#include <cstdint>
#include <span>

#include "HostRecords.h"

namespace toolkit::codecs {

// What the caller expects of an image that carries its own header. Zero
// width or height accepts any size.
struct Expected {
    uint32_t width = 0;
    uint32_t height = 0;
    // Depth (1..8) at which a one-component image delivers its levels;
    // 0 gives full-range 8-bit levels.
    int greyLevelBits = 0;
    // The smallest size the caller will use the image at: a decoder that can
    // deliver a reduced resolution cheaply may stop at any size from this up
    // (JPEG 2000). 0 asks for the full size.
    uint32_t neededWidth = 0;
    uint32_t neededHeight = 0;
    // The part of the image at its full size that will be seen, [x0, x1) x
    // [y0, y1): a decoder that can decode a window cheaply (JPEG 2000) may
    // leave the rest of the bitmap as it likes. Only with `windowed`.
    bool windowed = false;
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Data drawn once on the page (a window's, or a whole object's no other
    // object shares): no later decode asks for it again.
    bool drawnOnce = false;
};

// Size and depth of data that has no header of its own, from the decode settings.
struct RawLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
};

enum class FaxKind { ModifiedHuffman, ModifiedRead, ModifiedModifiedRead };

int32_t DecodeJpeg2000(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out);
int32_t DecodeJpeg(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out);
int32_t DecodeJbig2(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out);

int32_t DecodeUncompressed(std::span<const uint8_t> data, const RawLayout& layout, HostBitmap& out);
int32_t DecodeFax(std::span<const uint8_t> data, const RawLayout& layout, FaxKind kind,
                  HostBitmap& out);
int32_t DecodeJbig(std::span<const uint8_t> data, const RawLayout& layout, HostBitmap& out);

// Identifies data that carries its own header from its first bytes and
// decodes it; kUnsupportedCoding when no decoder knows it.
int32_t DecodeIdentified(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out);

}  // namespace toolkit::codecs
