// SPDX-License-Identifier: MIT
// HostBitmapInit, HostBitmapPrepareGrey, HostBitmapAllocate, HostBitmapFree.
#include <cstring>

#include "BitmapStore.h"
#include "HostServices.h"
#include "PageMemory.h"
#include "toolkit/Status.h"

namespace {

using namespace toolkit;
using namespace toolkit::detail;

// Takes a bitmap record through its life: init checks the requested size and fills in the
// geometry, allocate attaches pixel storage to such a record, and free releases it. The order
// matters, since allocate refuses a record without a valid size, depth and dimensions, and both
// init and allocate refuse one that already holds storage.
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

}  // namespace

extern "C" StatusCode HostBitmapInit(HostBitmap* bitmap, uint32_t recordSize, int32_t width,
                                     int32_t height, int32_t bitsPerPixel) {
    if (bitmap == nullptr || recordSize != kHostBitmapSize) return kBadArgument;
    // Setting up a record that still holds storage would lose that storage.
    if (StorageOf(*bitmap) != nullptr) return kBadArgument;
    if (BitmapOpFaults()) return kFaultInjected;
    int32_t status = CheckBitmapSize(width, height, bitsPerPixel);
    if (status != kSuccess) return status;
    // Fields are written only after every check has passed, so a refused call leaves the record's
    // old contents in place.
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
    // A depth of 1 or 24 passes the check above but still gets kBadDepth here.
    return bitmap->bitsPerPixel == 8 ? kSuccess : kBadDepth;
}

extern "C" StatusCode HostBitmapAllocate(HostBitmap* bitmap, int32_t mode) {
    int32_t status = CheckInitialised(bitmap);
    if (status != kSuccess) return status;
    // Modes 0 and 1 lead to the same allocation; the value is not used past this check.
    if (mode != 0 && mode != 1) return kBadArgument;
    if (StorageOf(*bitmap) != nullptr) return kBadArgument;
    if (BitmapOpFaults()) return kFaultInjected;
    NotePageBegun();
    status = CreateBitmap(*bitmap, bitmap->width, bitmap->height, static_cast<int32_t>(bitmap->bitsPerPixel),
                          Contents::Deferred);
    // Noted only on success, so a failed allocation returns its status without being recorded
    // here.
    if (status == kSuccess) NoteAllocated(*bitmap);
    return status;
}

extern "C" void HostBitmapFree(HostBitmap* bitmap) {
    // A null record is ignored.
    if (bitmap != nullptr) ReleaseBitmap(*bitmap);
}
