// SPDX-License-Identifier: MIT
// HostBitmapTrim: keeps a rectangle that lies inside the bitmap.
#include <cstring>

#include "BitmapStore.h"
#include "HostServices.h"
#include "ScratchBitmap.h"
#include "toolkit/Status.h"

namespace {

using namespace toolkit;
using namespace toolkit::detail;

// Copies width bits starting at bit x of a packed row; the padding bits of
// the last output byte are left clear.
void CopyBits(const uint8_t* in, size_t inBytes, int64_t x, int64_t width, uint8_t* out) {
    auto bytes = static_cast<size_t>((width + 7) / 8);
    for (size_t k = 0; k < bytes; ++k) {
        auto bit = static_cast<size_t>(x) + 8 * k;
        size_t index = bit >> 3;
        unsigned shift = bit & 7;
        unsigned value = static_cast<unsigned>(in[index]) << shift;
        if (shift != 0 && index + 1 < inBytes) value |= in[index + 1] >> (8 - shift);
        out[k] = static_cast<uint8_t>(value);
    }
    if (width & 7) out[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (width & 7));
}


}  // namespace

extern "C" StatusCode HostBitmapTrim(HostBitmap* bitmap, int32_t x, int32_t y, int32_t width,
                                     int32_t height) {
    // A resize not written yet stays so when the trim keeps all of it.
    const bool made = bitmap != nullptr && PendingRowsOf(*bitmap) != nullptr;
    int32_t status = made ? kSuccess : CheckUsable(bitmap);
    if (status != kSuccess) return status;
    if (width < 1 || height < 1) return kBadArgument;
    if (x < 0 || y < 0 || int64_t{x} + width > bitmap->width || int64_t{y} + height > bitmap->height)
        return kOutOfBounds;
    if (BitmapOpFaults()) return kFaultInjected;
    auto depth = static_cast<int32_t>(bitmap->bitsPerPixel);
    // The renderer trims every object by its offsets, nearly always zero: keeping
    // the whole bitmap needs neither a copy nor a second page of memory.
    if (x == 0 && y == 0 && width == bitmap->width && height == bitmap->height) {
        if (depth == 1) ClearTailBits(*bitmap);
        return kSuccess;
    }
    ScratchBitmap scratch;
    status = CreateBitmap(scratch.record, width, height, depth,
                          depth == 1 ? Contents::Cleared : Contents::Unset);
    if (status != kSuccess) return status;
    size_t pixelBytes = static_cast<size_t>(depth / 8);
    const RowsOf from(*bitmap), to(scratch.record);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* in = from[y + row];
        uint8_t* out = to[row];
        if (depth == 1)
            CopyBits(in, bitmap->bytesPerLine, x, width, out);
        else
        {
            const size_t used = static_cast<size_t>(width) * pixelBytes;
            std::memcpy(out, in + static_cast<size_t>(x) * pixelBytes, used);
            std::memset(out + used, 0, scratch.record.bytesPerLine - used);
        }
    }
    scratch.record.recordSize = bitmap->recordSize;
    AdoptStorage(*bitmap, scratch.record);
    return kSuccess;
}
