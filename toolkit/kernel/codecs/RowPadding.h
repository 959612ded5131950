// SPDX-License-Identifier: MIT
// Rows that decoders fill are cleared past their last pixel, so rows copied
// out whole carry no stale memory.
#pragma once

#include <cstdint>
#include <cstring>

#include "BitmapStore.h"

namespace toolkit::codecs {

inline void ClearRowPadding(const HostBitmap& bitmap, uint8_t* row) {
    const uint64_t usedBits = static_cast<uint64_t>(bitmap.width) * bitmap.bitsPerPixel;
    const auto fullBytes = static_cast<uint32_t>(usedBits / 8);
    uint32_t first = fullBytes;
    if (const int spare = static_cast<int>(usedBits % 8); spare != 0) {
        row[fullBytes] &= static_cast<uint8_t>(0xFF << (8 - spare));
        first = fullBytes + 1;
    }
    if (first < bitmap.bytesPerLine) std::memset(row + first, 0, bitmap.bytesPerLine - first);
}

inline void ClearRowPadding(const HostBitmap& bitmap, int32_t y) {
    ClearRowPadding(bitmap, detail::Row(bitmap, y));
}

}  // namespace toolkit::codecs
