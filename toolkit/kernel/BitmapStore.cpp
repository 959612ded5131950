// SPDX-License-Identifier: MIT
#include "BitmapStore.h"

#include <new>
#include <vector>

#include "BitmapState.h"
#include "FaultPlan.h"
#include "Ledger.h"
#include "WorkPool.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace toolkit::detail {
namespace {

bool IsDepth(int64_t bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 24;
}

uint64_t StorageBytes(int32_t width, int32_t height, int32_t bitsPerPixel) {
    return static_cast<uint64_t>(StrideFor(width, bitsPerPixel)) * static_cast<uint64_t>(height);
}

}  // namespace

uint32_t StrideFor(int32_t width, int32_t bitsPerPixel) {
    if (width < 1 || !IsDepth(bitsPerPixel)) return 0;
    uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel);
    uint64_t stride = (bits + 31) / 32 * 4;
    return stride > UINT32_MAX ? 0 : static_cast<uint32_t>(stride);
}

void ClearTailBits(HostBitmap& bitmap) {
    auto width = static_cast<size_t>(bitmap.width);
    if ((width & 7) == 0) return;
    auto keep = static_cast<uint8_t>(0xFF00u >> (width & 7));
    const RowsOf rows(bitmap);
    for (int32_t y = 0; y < bitmap.height; ++y) rows[y][width >> 3] &= keep;
}

thread_local constinit UsableMemo usableMemo __attribute__((tls_model("initial-exec")));

uint8_t* CheckedPixels(const HostBitmap& bitmap, uint8_t* pixels, uint64_t releases) {
    BitmapState state = StateOf(bitmap);
    if (bitmap.width < 1 || bitmap.height < 1 || !IsDepth(bitmap.bitsPerPixel)) return nullptr;
    auto depth = static_cast<int32_t>(bitmap.bitsPerPixel);
    if (bitmap.bytesPerLine != StrideFor(bitmap.width, depth)) return nullptr;
    uint64_t needed = StorageBytes(bitmap.width, bitmap.height, depth);
    // A copied or stale record must not reach storage that is gone.
    if (state.bytes < needed || !IsLiveStorage(pixels, needed)) return nullptr;
    usableMemo = {{RecordWord(bitmap, kGeometryOffset), RecordWord(bitmap, kGeometryOffset + 8)},
                  {state.magic, reinterpret_cast<uint64_t>(pixels), state.bytes},
                  releases};
    return pixels;
}

std::shared_ptr<const PendingRows> PendingRowsOf(const HostBitmap& bitmap) {
    if (bitmap.recordSize != kHostBitmapSize || (bitmap.flags & kBitmapHasStorage) == 0) return nullptr;
    const BitmapState state = StateOf(bitmap);
    if (state.magic != kStateMagic || state.pixels == nullptr) return nullptr;
    if (bitmap.width < 1 || bitmap.height < 1 || !IsDepth(bitmap.bitsPerPixel)) return nullptr;
    const auto depth = static_cast<int32_t>(bitmap.bitsPerPixel);
    if (bitmap.bytesPerLine != StrideFor(bitmap.width, depth)) return nullptr;
    const uint64_t needed = StorageBytes(bitmap.width, bitmap.height, depth);
    if (state.bytes < needed) return nullptr;
    return PendingRowsOf(state.pixels, needed, bitmap.width, bitmap.height, depth);
}

bool ReplacePendingRows(const HostBitmap& bitmap, std::shared_ptr<const PendingRows> rows) {
    if (PendingRowsOf(bitmap) == nullptr) return false;
    const BitmapState state = StateOf(bitmap);
    return SetDeferredRows(state.pixels, state.bytes, std::move(rows));
}

bool WritePendingRows(const PendingRows& rows, uint8_t* pixels, int32_t width, int32_t height,
                      int32_t bitsPerPixel) {
    const uint32_t stride = StrideFor(width, bitsPerPixel);
    const int32_t bands = BandsFor(uint64_t{stride} * static_cast<uint64_t>(height), height,
                                   uint64_t{1} << 20);
    std::vector<float> scratch;
    try {
        scratch.resize(rows.ScratchFloats() * static_cast<size_t>(bands));
    } catch (const std::bad_alloc&) {
        return false;
    }
    ForEachBand(bands, [&](int32_t band) {
        const auto [y0, y1] = RowsOfBand(height, band, bands);
        rows.WriteRows(y0, y1, pixels + static_cast<size_t>(y0) * stride, stride,
                       scratch.data() + rows.ScratchFloats() * static_cast<size_t>(band));
    });
    return true;
}

bool AwaitsFirstUse(const HostBitmap& bitmap) {
    if (bitmap.recordSize != kHostBitmapSize || (bitmap.flags & kBitmapHasStorage) == 0) return false;
    const BitmapState state = StateOf(bitmap);
    if (state.magic != kStateMagic || state.pixels == nullptr) return false;
    if (bitmap.width < 1 || bitmap.height < 1 || !IsDepth(bitmap.bitsPerPixel)) return false;
    const auto depth = static_cast<int32_t>(bitmap.bitsPerPixel);
    if (bitmap.bytesPerLine != StrideFor(bitmap.width, depth)) return false;
    const uint64_t needed = StorageBytes(bitmap.width, bitmap.height, depth);
    return state.bytes >= needed && IsUnusedDeferred(state.pixels, needed);
}

int32_t CheckBitmapSize(int32_t width, int32_t height, int32_t bitsPerPixel) {
    if (width < 1 || height < 1) return kBadArgument;
    if (!IsDepth(bitsPerPixel)) return kBadDepth;
    Limits limits = GetLimits();
    if (width > limits.maxSide || height > limits.maxSide ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > limits.maxPixels)
        return kTooManyPixels;
    if (StorageBytes(width, height, bitsPerPixel) > BudgetLeft()) return kOverBudget;
    return kSuccess;
}

int32_t CreateBitmap(HostBitmap& bitmap, int32_t width, int32_t height, int32_t bitsPerPixel,
                     Contents contents) {
    if (Pixels(bitmap) != nullptr) return kBadArgument;
    int32_t status = CheckBitmapSize(width, height, bitsPerPixel);
    if (status != kSuccess) return status;
    uint64_t bytes = StorageBytes(width, height, bitsPerPixel);
    uint8_t* pixels = AcquireStorage(bytes, width, height, bitsPerPixel, contents);
    if (pixels == nullptr) return BudgetLeft() < bytes ? kOverBudget : kNoMemory;
    bitmap.recordSize = kHostBitmapSize;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = static_cast<uint32_t>(bitsPerPixel);
    bitmap.bytesPerLine = StrideFor(width, bitsPerPixel);
    bitmap.flags |= kBitmapHasStorage;
    SetState(bitmap, BitmapState{kStateMagic, pixels, bytes, 0});
    return kSuccess;
}

void ReleaseBitmap(HostBitmap& bitmap) {
    BitmapState state = StateOf(bitmap);
    if (state.magic == kStateMagic && state.pixels != nullptr) ReleaseStorage(state.pixels);
    state.pixels = nullptr;
    state.bytes = 0;
    state.rowAccess = 0;
    SetState(bitmap, state);
    bitmap.flags &= ~kBitmapHasStorage;
}

void AdoptStorage(HostBitmap& destination, HostBitmap& source) {
    if (&destination == &source) return;
    ReleaseBitmap(destination);
    destination.width = source.width;
    destination.height = source.height;
    destination.bitsPerPixel = source.bitsPerPixel;
    destination.bytesPerLine = source.bytesPerLine;
    destination.flags |= source.flags & kBitmapHasStorage;
    BitmapState state = StateOf(source);
    state.rowAccess = 0;
    SetState(destination, state);
    ClearState(source);
    source.flags &= ~kBitmapHasStorage;
}

bool BitmapOpFaults() { return Faults(FaultKind::BitmapOp); }

int32_t CheckUsable(const HostBitmap* bitmap) {
    if (bitmap == nullptr) return kBadArgument;
    if (Pixels(*bitmap) == nullptr) {
        if (!(bitmap->flags & kBitmapHasStorage)) return kNoStorage;
        return IsDepth(bitmap->bitsPerPixel) ? kBadArgument : kBadDepth;
    }
    if (bitmap->recordSize != kHostBitmapSize) return kBadArgument;
    return kSuccess;
}

}  // namespace toolkit::detail
