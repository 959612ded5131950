// SPDX-License-Identifier: MIT
// Uncompressed data: rows of width x depth bits, each starting on a byte.
#include <cstring>

#include "BitmapStore.h"
#include "Decoders.h"
#include "RowPadding.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {
namespace {

// Depth of the bitmap that holds data of a given depth: 2 and 4-bit levels
// are widened to bytes and keep their values.
int BitmapDepthFor(uint32_t bits) {
    switch (bits) {
        case 1: return 1;
        case 2: case 4: case 8: return 8;
        case 24: return 24;
        // Zero marks a depth that has no bitmap form, which DecodeUncompressed reports as
        // kBadDepth.
        default: return 0;
    }
}

// Expects bits to be 2 or 4, so that a whole number of levels fits in a byte.
void UnpackLevels(const uint8_t* packed, uint32_t bits, uint8_t* row, int32_t width) {
    const uint32_t perByte = 8 / bits;
    const uint32_t mask = (1u << bits) - 1;
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t byte = packed[static_cast<uint32_t>(x) / perByte];
        // The leftmost pixel sits in the highest bits. At 2 bits, x = 1 shifts by 8 - 2 * 2 = 4,
        // so the byte 0x1B yields level 1.
        const uint32_t shift = 8 - bits * (static_cast<uint32_t>(x) % perByte + 1);
        row[x] = static_cast<uint8_t>(byte >> shift & mask);
    }
}

}  // namespace

int32_t DecodeUncompressed(std::span<const uint8_t> data, const RawLayout& layout, HostBitmap& out) {
    const int depth = BitmapDepthFor(layout.bitsPerPixel);
    if (depth == 0) return kBadDepth;
    // Refusing zero also keeps rowBytes from being a zero divisor below, and the upper bound makes
    // the casts to int32_t exact.
    if (layout.width == 0 || layout.height == 0 || layout.width > INT32_MAX || layout.height > INT32_MAX)
        return kBadArgument;
    const auto width = static_cast<int32_t>(layout.width);
    const auto height = static_cast<int32_t>(layout.height);
    if (const int32_t status = detail::CheckBitmapSize(width, height, depth); status != kSuccess)
        return status;
    // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    const uint64_t rowBytes = (uint64_t{layout.width} * layout.bitsPerPixel + 7) / 8;
    // Dividing avoids a product that could overflow. Bytes after the last row are ignored, and
    // short data is refused before out gets storage.
    if (data.size() / rowBytes < layout.height) return kTruncated;

    if (const int32_t status = detail::CreateBitmap(out, width, height, depth); status != kSuccess)
        return status;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = data.data() + static_cast<size_t>(y) * rowBytes;
        uint8_t* row = detail::Row(out, y);
        if (layout.bitsPerPixel == 2 || layout.bitsPerPixel == 4)
            UnpackLevels(source, layout.bitsPerPixel, row, width);
        else
            std::memcpy(row, source, rowBytes);
        // This also clears unused bits that came with the data: 10 pixels of 1 bit keep only the
        // top two bits of the second byte.
        ClearRowPadding(out, y);
    }
    return kSuccess;
}

}  // namespace toolkit::codecs
