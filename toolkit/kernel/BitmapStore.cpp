// SPDX-License-Identifier: MIT
#include "BitmapStore.h"

#include "FaultPlan.h"
#include "Ledger.h"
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
    // Rounds the row up to whole 32-bit words: 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8
    // bytes.
    uint64_t stride = (bits + 31) / 32 * 4;
    return stride > UINT32_MAX ? 0 : static_cast<uint32_t>(stride);
}

void ClearTailBits(HostBitmap& bitmap) {
    auto width = static_cast<size_t>(bitmap.width);
    // A width that fills its last byte has no tail, and at width 32 the index below would be 4,
    // just past a 4-byte row.
    if ((width & 7) == 0) return;
    // For width 10 the shift by 2 gives 0x3FC0, cut to 0xC0: the two leftmost pixels of byte 1
    // stay.
    auto keep = static_cast<uint8_t>(0xFF00u >> (width & 7));
    const RowsOf rows(bitmap);
    for (int32_t y = 0; y < bitmap.height; ++y) rows[y][width >> 3] &= keep;
}

int32_t CheckBitmapSize(int32_t width, int32_t height, int32_t bitsPerPixel) {
    if (width < 1 || height < 1) return kBadArgument;
    if (!IsDepth(bitsPerPixel)) return kBadDepth;
    Limits limits = GetLimits();
    if (width > limits.maxSide || height > limits.maxSide ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > limits.maxPixels)
        return kTooManyPixels;
    // Nothing is reserved here, so another thread can still use up the budget before the block is
    // taken.
    if (StorageBytes(width, height, bitsPerPixel) > BudgetLeft()) return kOverBudget;
    return kSuccess;
}

void AdoptStorage(HostBitmap& destination, HostBitmap& source) {
    // Adopting from itself would release the very storage about to be moved.
    if (&destination == &source) return;
    ReleaseBitmap(destination);
    destination.width = source.width;
    destination.height = source.height;
    destination.bitsPerPixel = source.bitsPerPixel;
    destination.bytesPerLine = source.bytesPerLine;
    destination.flags |= source.flags & kBitmapHasStorage;
    BitmapState state = StateOf(source);
    // Row access counted on source does not carry over to destination.
    state.rowAccess = 0;
    SetState(destination, state);
    // Both records hold the same state until this clears source, leaving destination the sole
    // holder.
    ClearState(source);
    source.flags &= ~kBitmapHasStorage;
}

bool BitmapOpFaults() { return Faults(FaultKind::BitmapOp); }

int32_t CheckUsable(const HostBitmap* bitmap) {
    if (bitmap == nullptr) return kBadArgument;
    if (Pixels(*bitmap) == nullptr) {
        // Without pixels, the storage flag separates a bitmap that never claimed storage from one
        // whose fields are inconsistent.
        if (!(bitmap->flags & kBitmapHasStorage)) return kNoStorage;
        return IsDepth(bitmap->bitsPerPixel) ? kBadArgument : kBadDepth;
    }
    if (bitmap->recordSize != kHostBitmapSize) return kBadArgument;
    return kSuccess;
}

}  // namespace toolkit::detail
