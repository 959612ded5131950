// HostBitmapAccess, HostBitmapGetRow, HostBitmapRelease.
#include <cstring>

#include "BitmapState.h"
#include "BitmapStore.h"
#include "HostServices.h"
#include "toolkit/Status.h"

using namespace toolkit;
using namespace toolkit::detail;

// Row reads are bracketed by a flag in the bitmap's state: access sets it, copying a row requires
// it and release clears it. Opening twice, reading while closed or releasing while closed returns
// kRowAccess. Each call first checks that the bitmap is usable, and a refused call returns before
// it changes the flag.
extern "C" StatusCode HostBitmapAccess(HostBitmap* bitmap, int32_t mode) {
    int32_t status = CheckUsable(bitmap);
    if (status != kSuccess) return status;
    if (mode != 0) return kBadArgument;
    BitmapState state = StateOf(*bitmap);
    if (state.rowAccess) return kRowAccess;
    if (BitmapOpFaults()) return kFaultInjected;
    state.rowAccess = 1;
    SetState(*bitmap, state);
    return kSuccess;
}

extern "C" int32_t HostBitmapGetRow(HostBitmap* bitmap, void* buffer, int32_t row,
                                    uint32_t byteCount) {
    int32_t status = CheckUsable(bitmap);
    if (status != kSuccess) return status;
    if (!StateOf(*bitmap).rowAccess) return kRowAccess;
    // A buffer larger than a row is accepted, but only bytesPerLine bytes are written, so whatever
    // lies beyond them keeps its old content.
    if (buffer == nullptr || byteCount < bitmap->bytesPerLine) return kBadArgument;
    if (row < 0 || row >= bitmap->height) return kOutOfBounds;
    if (BitmapOpFaults()) return kFaultInjected;
    std::memcpy(buffer, Row(*bitmap, row), bitmap->bytesPerLine);
    return kSuccess;
}

extern "C" StatusCode HostBitmapRelease(HostBitmap* bitmap, int32_t, int32_t) {
    int32_t status = CheckUsable(bitmap);
    if (status != kSuccess) return status;
    BitmapState state = StateOf(*bitmap);
    if (!state.rowAccess) return kRowAccess;
    state.rowAccess = 0;
    SetState(*bitmap, state);
    return kSuccess;
}
