// SPDX-License-Identifier: MIT
// The toolkit's private view of a HostBitmap: where its storage lives.
// Used inside the toolkit only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "BitmapStorage.h"
#include "HostRecords.h"

namespace toolkit::detail {

// Row y of a bitmap with storage; y must be in range.
inline uint8_t* Row(const HostBitmap& bitmap, int32_t y) {
    return Pixels(bitmap) + static_cast<size_t>(y) * bitmap.bytesPerLine;
}
// Pixel rows of a bitmap with storage, looked up once for a whole operation
// rather than checked again for every row as Row() does.
struct RowsOf {
    uint8_t* base;
    size_t stride;
    explicit RowsOf(const HostBitmap& bitmap) : base(Pixels(bitmap)), stride(bitmap.bytesPerLine) {}
    RowsOf(uint8_t* first, size_t bytesPerLine) : base(first), stride(bytesPerLine) {}
    uint8_t* operator[](int32_t y) const { return base + static_cast<size_t>(y) * stride; }
};
// Clears the bits after the last pixel of each row of a 1-bit bitmap, as a
// resized or trimmed copy has them.
void ClearTailBits(HostBitmap& bitmap);
// Bytes per row for a width and depth, rows padded to a multiple of 4 bytes.
uint32_t StrideFor(int32_t width, int32_t bitsPerPixel);

// Checks a size and depth against the limits and the budget without allocating.
int32_t CheckBitmapSize(int32_t width, int32_t height, int32_t bitsPerPixel);

// Moves the storage of source into destination (freeing what destination
// held); source is left without storage. Resize and trim build into a
// scratch record and adopt it, so a failure leaves the original unchanged.
void AdoptStorage(HostBitmap& destination, HostBitmap& source);

// True when the fault plan fails this bitmap operation.
bool BitmapOpFaults();

// Status of a bitmap an operation reads or writes: kSuccess when it is a
// record of kHostBitmapSize with storage and a consistent size and depth.
int32_t CheckUsable(const HostBitmap* bitmap);

// Grey level of a colour 0xRRGGBB by luma (exact for grey x 0x010101).
inline uint8_t LumaOf(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}
inline uint8_t LumaOf(uint32_t colour) {
    return LumaOf((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

}  // namespace toolkit::detail
