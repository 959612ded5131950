// HostBitmapInit, HostBitmapPrepareGrey, HostBitmapAllocate, HostBitmapFill, HostBitmapFree.
#include <algorithm>
#include <cstring>

#include "BitmapState.h"
#include "BitmapStore.h"
#include "HostServices.h"
#include "PageMemory.h"
#include "toolkit/Status.h"

namespace {

using namespace toolkit;
using namespace toolkit::detail;

bool IsDepth(int32_t bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 24;
}

// A record HostBitmapInit set up: right size, depth and dimensions, no storage.
int32_t CheckInitialised(const HostBitmap* bitmap) {
    if (bitmap == nullptr || bitmap->recordSize != kHostBitmapSize) return kBadArgument;
    if (!IsDepth(static_cast<int32_t>(bitmap->bitsPerPixel))) return kBadDepth;
    if (bitmap->width < 1 || bitmap->height < 1) return kBadArgument;
    return kSuccess;
}

// The first row's bytes for a fill colour; the rest of the rows copy it.
void FillRow(uint8_t* row, const HostBitmap& bitmap, uint32_t colour) {
    auto width = static_cast<size_t>(bitmap.width);
    std::memset(row, 0, bitmap.bytesPerLine);
    switch (bitmap.bitsPerPixel) {
        case 24: {
            const uint8_t rgb[3] = {static_cast<uint8_t>(colour >> 16),
                                    static_cast<uint8_t>(colour >> 8),
                                    static_cast<uint8_t>(colour)};
            for (size_t x = 0; x < width; ++x) std::memcpy(row + 3 * x, rgb, 3);
            break;
        }
        case 8:
            std::memset(row, LumaOf(colour), width);
            break;
        default:
            if (LumaOf(colour) < 128) {
                std::memset(row, 0xFF, width / 8);
                if (width % 8) row[width / 8] = static_cast<uint8_t>(0xFF00u >> (width % 8));
            }
            break;
    }
}

}  // namespace

extern "C" StatusCode HostBitmapInit(HostBitmap* bitmap, uint32_t recordSize, int32_t width,
                                     int32_t height, int32_t bitsPerPixel) {
    if (bitmap == nullptr || recordSize != kHostBitmapSize) return kBadArgument;
    // Setting up a record that still holds storage would lose that storage.
    if (Pixels(*bitmap) != nullptr) return kBadArgument;
    if (BitmapOpFaults()) return kFaultInjected;
    int32_t status = CheckBitmapSize(width, height, bitsPerPixel);
    if (status != kSuccess) return status;
    std::memset(bitmap, 0, sizeof *bitmap);
    bitmap->recordSize = kHostBitmapSize;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = static_cast<uint32_t>(bitsPerPixel);
    bitmap->bytesPerLine = StrideFor(width, bitsPerPixel);
    return kSuccess;
}

// Grey bitmaps hold plain levels, so there is no palette to prepare.
extern "C" StatusCode HostBitmapPrepareGrey(HostBitmap* bitmap) {
    int32_t status = CheckInitialised(bitmap);
    if (status != kSuccess) return status;
    return bitmap->bitsPerPixel == 8 ? kSuccess : kBadDepth;
}

extern "C" StatusCode HostBitmapAllocate(HostBitmap* bitmap, int32_t mode) {
    int32_t status = CheckInitialised(bitmap);
    if (status != kSuccess) return status;
    if (mode != 0 && mode != 1) return kBadArgument;
    if (Pixels(*bitmap) != nullptr) return kBadArgument;
    if (BitmapOpFaults()) return kFaultInjected;
    NotePageBegun();
    return CreateBitmap(*bitmap, bitmap->width, bitmap->height,
                        static_cast<int32_t>(bitmap->bitsPerPixel));
}

extern "C" StatusCode HostBitmapFill(HostBitmap* bitmap, uint32_t colour) {
    int32_t status = CheckUsable(bitmap);
    if (status != kSuccess) return status;
    if (BitmapOpFaults()) return kFaultInjected;
    uint8_t* first = Row(*bitmap, 0);
    FillRow(first, *bitmap, colour);
    for (int32_t y = 1; y < bitmap->height; ++y)
        std::memcpy(Row(*bitmap, y), first, bitmap->bytesPerLine);
    return kSuccess;
}

extern "C" void HostBitmapFree(HostBitmap* bitmap) {
    if (bitmap != nullptr) ReleaseBitmap(*bitmap);
}
