// HostBitmapGetPixel and HostBitmapPutPixel.
#include "BitmapStore.h"
#include "HostServices.h"
#include "toolkit/Status.h"

namespace {

using namespace toolkit;
using namespace toolkit::detail;

// Returned for a pixel that cannot be read; not a 0xRRGGBB colour.
constexpr uint32_t kNoPixel = 0xFFFFFFFFu;

bool Inside(const HostBitmap& bitmap, int32_t row, int32_t column) {
    return row >= 0 && row < bitmap.height && column >= 0 && column < bitmap.width;
}

// The storage of a usable bitmap, found once per call; null otherwise.
uint8_t* UsablePixels(const HostBitmap* bitmap) {
    if (bitmap == nullptr || bitmap->recordSize != kHostBitmapSize) return nullptr;
    return Pixels(*bitmap);
}

uint8_t* RowOf(uint8_t* pixels, const HostBitmap& bitmap, int32_t row) {
    return pixels + static_cast<size_t>(row) * bitmap.bytesPerLine;
}

}  // namespace

extern "C" uint32_t HostBitmapGetPixel(const HostBitmap* bitmap, int32_t row, int32_t column) {
    uint8_t* pixels = UsablePixels(bitmap);
    if (pixels == nullptr || !Inside(*bitmap, row, column)) return kNoPixel;
    const uint8_t* line = RowOf(pixels, *bitmap, row);
    switch (bitmap->bitsPerPixel) {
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

extern "C" StatusCode HostBitmapPutPixel(HostBitmap* bitmap, int32_t row, int32_t column,
                                         uint32_t colour) {
    uint8_t* pixels = UsablePixels(bitmap);
    if (pixels == nullptr) return CheckUsable(bitmap);
    if (!Inside(*bitmap, row, column)) return kOutOfBounds;
    uint8_t* line = RowOf(pixels, *bitmap, row);
    switch (bitmap->bitsPerPixel) {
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
    return kSuccess;
}
