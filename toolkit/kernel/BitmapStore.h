// The toolkit's private view of a HostBitmap: where its storage lives.
// Used inside the toolkit's libraries only (kernel, codecs, effects, colour).
#pragma once

#include <cstdint>
#include <span>

#include "HostRecords.h"

namespace toolkit::detail {

// Pixel storage of a record, or null when it has none (flags bit 0 clear).
uint8_t* Pixels(const HostBitmap& bitmap);
// Row y of a bitmap with storage; y must be in range.
inline uint8_t* Row(const HostBitmap& bitmap, int32_t y) {
    return Pixels(bitmap) + static_cast<size_t>(y) * bitmap.bytesPerLine;
}
// Bytes per row for a width and depth, rows padded to a multiple of 4 bytes.
uint32_t StrideFor(int32_t width, int32_t bitsPerPixel);

// Checks a size and depth against the limits and the budget without allocating.
int32_t CheckBitmapSize(int32_t width, int32_t height, int32_t bitsPerPixel);

// Whether new storage starts as zeros or as whatever it held: a caller that
// writes every byte of every row, padding included, need not pay for zeros.
enum class Contents { Cleared, Unset };

// Sets up a record of width x height x depth with storage; the record must
// hold no storage. Decoders use this to deliver images.
int32_t CreateBitmap(HostBitmap& bitmap, int32_t width, int32_t height, int32_t bitsPerPixel,
                     Contents contents = Contents::Cleared);

// Moves the storage of source into destination (freeing what destination
// held); source is left without storage. Resize and trim build into a
// scratch record and adopt it, so a failure leaves the original unchanged.
void AdoptStorage(HostBitmap& destination, HostBitmap& source);

// True when the fault plan fails this bitmap operation.
bool BitmapOpFaults();

// Status of a bitmap an operation reads or writes: kSuccess when it is a
// record of kHostBitmapSize with storage and a consistent size and depth.
int32_t CheckUsable(const HostBitmap* bitmap);

// Releases a record's storage (if any) and clears flags bit 0 and row access.
void ReleaseBitmap(HostBitmap& bitmap);

// Grey level of a colour 0xRRGGBB by luma (exact for grey x 0x010101).
inline uint8_t LumaOf(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}
inline uint8_t LumaOf(uint32_t colour) {
    return LumaOf((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

}  // namespace toolkit::detail
