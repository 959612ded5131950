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

// Sets up a record of width x height x depth with storage (not cleared);
// the record must hold no storage. Decoders use this to deliver images.
int32_t CreateBitmap(HostBitmap& bitmap, int32_t width, int32_t height, int32_t bitsPerPixel);

// Moves the storage of source into destination (freeing what destination
// held); source is left without storage. Resize and trim build into a
// scratch record and adopt it, so a failure leaves the original unchanged.
void AdoptStorage(HostBitmap& destination, HostBitmap& source);

// True when the fault plan fails this bitmap operation.
bool BitmapOpFaults();

}  // namespace toolkit::detail
