// SPDX-License-Identifier: MIT
// HostBitmapFill, and the rows of a fill of storage not used yet.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "BitmapStorage.h"
#include "BitmapStore.h"
#include "HostServices.h"
#include "WorkPool.h"
#include "toolkit/Status.h"

namespace {

using namespace toolkit;
using namespace toolkit::detail;

// The first row's bytes for a fill colour; the rest of the rows copy it.
void FillRow(uint8_t* row, int32_t width, int32_t bitsPerPixel, uint32_t stride, uint32_t colour) {
    const auto pixels = static_cast<size_t>(width);
    std::memset(row, 0, stride);
    switch (bitsPerPixel) {
        case 24: {
            const uint8_t rgb[3] = {static_cast<uint8_t>(colour >> 16),
                                    static_cast<uint8_t>(colour >> 8),
                                    static_cast<uint8_t>(colour)};
            for (size_t x = 0; x < pixels; ++x) std::memcpy(row + 3 * x, rgb, 3);
            break;
        }
        case 8:
            std::memset(row, LumaOf(colour), pixels);
            break;
        default:
            if (LumaOf(colour) < 128) {
                std::memset(row, 0xFF, pixels / 8);
                if (pixels % 8) row[pixels / 8] = static_cast<uint8_t>(0xFF00u >> (pixels % 8));
            }
            break;
    }
}

// A page's first touch faults its memory in as well: bands on the pool
// share that work. Zeros (colour unset) are memset, anything else copies
// each band's first row.
void FillRows(uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
              const uint32_t* colour) {
    const uint32_t stride = StrideFor(width, bitsPerPixel);
    const int32_t bands = BandsFor(uint64_t{stride} * static_cast<uint64_t>(height), height,
                                   uint64_t{1} << 20);
    ForEachBand(bands, [&](int32_t band) {
        const auto [y0, y1] = RowsOfBand(height, band, bands);
        uint8_t* first = pixels + static_cast<size_t>(y0) * stride;
        if (!colour) {
            std::memset(first, 0, static_cast<size_t>(y1 - y0) * stride);
            return;
        }
        FillRow(first, width, bitsPerPixel, stride, *colour);
        for (int32_t y = y0 + 1; y < y1; ++y)
            std::memcpy(pixels + static_cast<size_t>(y) * stride, first, stride);
    });
}

// A fill of storage not used yet: its rows are all one row, made when the
// storage is first used or read band by band by whatever draws on it.
class Filled final : public PendingRows {
public:
    Filled(int32_t width, int32_t bitsPerPixel, uint32_t colour)
        : row_(StrideFor(width, bitsPerPixel)),
          white_(bitsPerPixel == 24 ? (colour & 0xFFFFFFu) == 0xFFFFFFu
                                    : bitsPerPixel == 8 && LumaOf(colour) == 255) {
        FillRow(row_.data(), width, bitsPerPixel, static_cast<uint32_t>(row_.size()), colour);
    }
    size_t ScratchFloats() const override { return 0; }
    bool AllWhite() const override { return white_; }
    void WriteRows(int32_t first, int32_t last, uint8_t* out, size_t stride, float*) const override {
        for (int32_t y = first; y < last; ++y, out += stride) std::memcpy(out, row_.data(), row_.size());
    }

private:
    std::vector<uint8_t> row_;
    bool white_;  // every pixel byte 255
};

}  // namespace

namespace toolkit::detail {

void WriteStartingContents(uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel) {
    FillRows(pixels, width, height, bitsPerPixel, nullptr);
}

std::shared_ptr<const PendingRows> FilledRows(int32_t width, int32_t bitsPerPixel, uint32_t colour) {
    return std::make_shared<Filled>(width, bitsPerPixel, colour);
}

}  // namespace toolkit::detail

extern "C" StatusCode HostBitmapFill(HostBitmap* bitmap, uint32_t colour) {
    // Storage not used yet takes the colour at its first use: a page is
    // neither written twice nor made resident before anything is drawn on it.
    if (bitmap != nullptr && AwaitsFirstUse(*bitmap)) {
        if (BitmapOpFaults()) return kFaultInjected;
        std::shared_ptr<const PendingRows> rows;
        try {
            rows = FilledRows(bitmap->width, static_cast<int32_t>(bitmap->bitsPerPixel), colour);
        } catch (const std::bad_alloc&) {
            rows = nullptr;  // filled now instead
        }
        if (rows && StartFromRows(*bitmap, std::move(rows))) return kSuccess;
    }
    int32_t status = CheckUsable(bitmap);
    if (status != kSuccess) return status;
    if (BitmapOpFaults()) return kFaultInjected;
    FillRows(Row(*bitmap, 0), bitmap->width, bitmap->height,
             static_cast<int32_t>(bitmap->bitsPerPixel), &colour);
    return kSuccess;
}
