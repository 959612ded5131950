// SPDX-License-Identifier: MIT
#include "BandRows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BitmapStorage.h"
#include "BitmapStore.h"
#include "toolkit/Status.h"

namespace toolkit::detail {

// Lets a decoded band stand for a full-height bitmap without filling that bitmap at once.
// CreateBandedBitmap checks that the band fits, creates out with deferred contents and attaches a
// BandRows, which takes over the band's storage. WriteRows later produces the rows asked for, from
// the band or as zeros. A band without storage leaves pixels_ null, so every row comes out
// cleared.
BandRows::BandRows(HostBitmap& band, int32_t first) : first_(first) {
    if (StorageOf(band) == nullptr) return;
    pixels_ = Pixels(band);
    band_.recordSize = band.recordSize;
    AdoptStorage(band_, band);
}

BandRows::~BandRows() { ReleaseBitmap(band_); }

void BandRows::WriteRows(int32_t first, int32_t last, uint8_t* out, size_t stride, float*) const {
    const size_t rowBytes = std::min<size_t>(stride, band_.bytesPerLine);
    for (int32_t y = first; y < last; ++y, out += stride) {
        // With first_ at 100 and a band 50 rows high, row 120 reads band row 20, while rows 99 and
        // 150 are cleared.
        const int64_t inBand = int64_t{y} - first_;
        if (pixels_ != nullptr && inBand >= 0 && inBand < band_.height)
            std::memcpy(out, pixels_ + static_cast<size_t>(inBand) * band_.bytesPerLine, rowBytes);
        else
            std::memset(out, 0, stride);
    }
}

int32_t CreateBandedBitmap(HostBitmap& out, int32_t width, int32_t height, int32_t bitsPerPixel,
                           HostBitmap& band, int32_t first) {
    // The sum is taken in 64 bits so that a large first cannot wrap past the height check.
    if (StorageOf(band) != nullptr &&
        (band.width != width || band.bitsPerPixel != static_cast<uint32_t>(bitsPerPixel) || first < 0 ||
         int64_t{first} + band.height > height))
        return kBadArgument;
    if (const int32_t status = CreateBitmap(out, width, height, bitsPerPixel, Contents::Deferred);
        status != kSuccess)
        return status;
    // A throw from make_shared and a refusal by StartFromRows both end at the release below, so
    // out is not left half set up.
    try {
        if (StartFromRows(out, std::make_shared<BandRows>(band, first))) return kSuccess;
    } catch (const std::bad_alloc&) {
    }
    ReleaseBitmap(out);
    return kNoMemory;
}

}  // namespace toolkit::detail
