// SPDX-License-Identifier: MIT
// Rows of a bitmap of which one band alone holds pixels (a decode of a
// window): the band kept in storage of its own, every other row cleared.
#pragma once

#include <cstdint>
#include <memory>

#include "HostRecords.h"
#include "PendingRows.h"

namespace toolkit::detail {

class BandRows final : public PendingRows {
public:
    // Rows [first, first + band.height) of a bitmap as wide and as deep as
    // band, whose storage the rows take over (released with them).
    BandRows(HostBitmap& band, int32_t first);
    ~BandRows() override;
    BandRows(const BandRows&) = delete;
    BandRows& operator=(const BandRows&) = delete;

    size_t ScratchFloats() const override { return 0; }
    void WriteRows(int32_t first, int32_t last, uint8_t* out, size_t stride, float* scratch) const override;

private:
    HostBitmap band_{};
    const uint8_t* pixels_ = nullptr;
    int32_t first_ = 0;
};

// Sets up `out`, which holds no storage, as a bitmap of width x height x
// bitsPerPixel (a byte depth) whose rows [first, first + band's height) are
// those of `band` (as wide and as deep; its storage is taken over) and
// whose other rows read cleared; a band without storage leaves every row
// cleared. The bitmap's own storage is not touched until something writes
// it whole.
int32_t CreateBandedBitmap(HostBitmap& out, int32_t width, int32_t height, int32_t bitsPerPixel,
                           HostBitmap& band, int32_t first);

}  // namespace toolkit::detail
