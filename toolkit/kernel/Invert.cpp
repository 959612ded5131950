// SPDX-License-Identifier: MIT
// HostBitmapInvert: complements every pixel in place.
#include <cstddef>

#include "BitmapStore.h"
#include "BlockLoop.h"
#include "HostServices.h"
#include "toolkit/Status.h"

namespace {

void InvertBytes(uint8_t* bytes, size_t count) {
    toolkit::detail::ForEachBlocked(count, [&](size_t i) { bytes[i] = static_cast<uint8_t>(~bytes[i]); });
}

}  // namespace

extern "C" StatusCode HostBitmapInvert(HostBitmap* bitmap, uint32_t flags) {
    using namespace toolkit;
    int32_t status = detail::CheckUsable(bitmap);
    if (status != kSuccess) return status;
    if (flags != 0) return kUnknownOperation;
    if (detail::BitmapOpFaults()) return kFaultInjected;
    auto width = static_cast<size_t>(bitmap->width);
    // Only the pixels change; the padding bits after the last pixel stay as they were.
    size_t wholeBytes = bitmap->bitsPerPixel == 1 ? width / 8 : width * (bitmap->bitsPerPixel / 8);
    auto tailMask = static_cast<uint8_t>(bitmap->bitsPerPixel == 1 ? 0xFF00u >> (width % 8) : 0);
    const detail::RowsOf rows(*bitmap);
    for (int32_t y = 0; y < bitmap->height; ++y) {
        uint8_t* row = rows[y];
        InvertBytes(row, wholeBytes);
        if (tailMask) row[wholeBytes] ^= tailMask;
    }
    return kSuccess;
}
