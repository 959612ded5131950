// SPDX-License-Identifier: MIT
// HostBitmapGetPixel, HostBitmapPutPixel and toolkit::PixelRow.
#include "BitmapStore.h"
#include "HostServices.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace {

using namespace toolkit;
using namespace toolkit::detail;

// Returned for a pixel that cannot be read; not a 0xRRGGBB colour.
constexpr uint32_t kNoPixel = 0xFFFFFFFFu;

// One comparison a side: a negative row or column is a large unsigned one.
bool Inside(const HostBitmap& bitmap, int32_t row, int32_t column) {
    return static_cast<uint32_t>(row) < static_cast<uint32_t>(bitmap.height) &&
           static_cast<uint32_t>(column) < static_cast<uint32_t>(bitmap.width);
}

// The storage of a usable bitmap, found once per call; null otherwise.
uint8_t* UsablePixels(const HostBitmap* bitmap) {
    if (bitmap == nullptr || bitmap->recordSize != kHostBitmapSize) return nullptr;
    return Pixels(*bitmap);
}

uint8_t* RowOf(uint8_t* pixels, const HostBitmap& bitmap, int32_t row) {
    return pixels + static_cast<size_t>(row) * bitmap.bytesPerLine;
}

// A pixel of a record that holds storage and is in range, at the row's start.
uint32_t ReadPixel(const uint8_t* line, uint32_t bitsPerPixel, int32_t column) {
    switch (bitsPerPixel) {
        case 24: {
            const uint8_t* p = line + 3 * static_cast<size_t>(column);
            return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        }
        case 8:
            return line[column] * 0x010101u;
        default: {
            bool black = (line[column >> 3] >> (7 - (column & 7))) & 1;
            return black ? 0x000000u : 0xFFFFFFu;
        }
    }
}

void WritePixel(uint8_t* line, uint32_t bitsPerPixel, int32_t column, uint32_t colour) {
    switch (bitsPerPixel) {
        case 24: {
            uint8_t* p = line + 3 * static_cast<size_t>(column);
            p[0] = static_cast<uint8_t>(colour >> 16);
            p[1] = static_cast<uint8_t>(colour >> 8);
            p[2] = static_cast<uint8_t>(colour);
            break;
        }
        case 8:
            line[column] = LumaOf(colour);
            break;
        default: {
            auto bit = static_cast<uint8_t>(0x80u >> (column & 7));
            if (LumaOf(colour) < 128)
                line[column >> 3] |= bit;
            else
                line[column >> 3] &= static_cast<uint8_t>(~bit);
            break;
        }
    }
}

// The luma of a grey colour is its level: no multiplications for the levels
// a grey caller writes.
uint8_t GreyOf(uint32_t colour) {
    const uint32_t level = colour & 0xFFu;
    return (colour & 0xFFFFFFu) == level * 0x010101u ? static_cast<uint8_t>(level) : LumaOf(colour);
}

// The row of written pixels a record may use, when it is in range: a caller
// going over a bitmap pixel by pixel stays on this path, which needs no call
// of its own.
uint8_t* WrittenLine(const HostBitmap* bitmap, int32_t row, int32_t column) {
    if (bitmap == nullptr || bitmap->recordSize != kHostBitmapSize || !Inside(*bitmap, row, column))
        return nullptr;
    uint8_t* pixels = WrittenPixels(*bitmap);
    return pixels == nullptr ? nullptr : RowOf(pixels, *bitmap, row);
}

[[gnu::noinline]] uint32_t GetPixelChecked(const HostBitmap* bitmap, int32_t row, int32_t column) {
    uint8_t* pixels = UsablePixels(bitmap);
    if (pixels == nullptr || !Inside(*bitmap, row, column)) return kNoPixel;
    return ReadPixel(RowOf(pixels, *bitmap, row), bitmap->bitsPerPixel, column);
}

[[gnu::noinline]] StatusCode PutPixelChecked(HostBitmap* bitmap, int32_t row, int32_t column,
                                             uint32_t colour) {
    uint8_t* pixels = UsablePixels(bitmap);
    if (pixels == nullptr) return CheckUsable(bitmap);
    if (!Inside(*bitmap, row, column)) return kOutOfBounds;
    WritePixel(RowOf(pixels, *bitmap, row), bitmap->bitsPerPixel, column, colour);
    return kSuccess;
}

}  // namespace

extern "C" uint32_t HostBitmapGetPixel(const HostBitmap* bitmap, int32_t row, int32_t column) {
    if (const uint8_t* line = WrittenLine(bitmap, row, column))
        return bitmap->bitsPerPixel == 8 ? line[column] * 0x010101u
                                         : ReadPixel(line, bitmap->bitsPerPixel, column);
    return GetPixelChecked(bitmap, row, column);
}

extern "C" StatusCode HostBitmapPutPixel(HostBitmap* bitmap, int32_t row, int32_t column,
                                         uint32_t colour) {
    if (uint8_t* line = WrittenLine(bitmap, row, column)) {
        // Grey levels written back one by one (a grey object's levels
        // widened) stay on this path without a call.
        if (bitmap->bitsPerPixel == 8)
            line[column] = GreyOf(colour);
        else
            WritePixel(line, bitmap->bitsPerPixel, column, colour);
        return kSuccess;
    }
    return PutPixelChecked(bitmap, row, column, colour);
}

uint8_t* toolkit::PixelRow(const HostBitmap& bitmap, int32_t y) {
    uint8_t* pixels = detail::Pixels(bitmap);
    return pixels ? pixels + static_cast<size_t>(y) * bitmap.bytesPerLine : nullptr;
}
