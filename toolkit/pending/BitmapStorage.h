// SPDX-License-Identifier: MIT
// A bitmap's storage and the state of its first use, kept with the bitmap:
// the record names a slot and the slot's generation, the slot holds the
// storage. Finding a record's storage reads atomics only; slots are taken
// and given back under a lock of their own when storage is acquired and
// released, never while pixels are read or written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "BitmapState.h"
#include "HostRecords.h"
#include "PendingRows.h"

namespace toolkit::detail {

// How new storage starts: as zeros, as whatever it held (for a caller that
// writes every byte of every row, padding included), or as zeros written at
// its first use, or the rows set for it before (StartFromRows).
// Storage left for its first use is not touched, so not resident, until then.
enum class Contents { Cleared, Unset, Deferred };

class BitmapStorage {
public:
    BitmapStorage(std::unique_ptr<uint8_t[]> block, int32_t width, int32_t height, uint32_t bitsPerPixel,
                  uint32_t bytesPerLine, bool written);

    // True when a record has the size and depth this storage was made for:
    // a record changed since cannot reach past the block.
    bool Fits(const HostBitmap& bitmap) const {
        return bitmap.width == width_ && bitmap.height == height_ && bitmap.bitsPerPixel == bitsPerPixel_ &&
               bitmap.bytesPerLine == bytesPerLine_;
    }
    bool Written() const { return written_.load(std::memory_order_acquire); }
    uint8_t* Block() const { return block_.get(); }

    // Writes the storage from the rows it starts from, once, whoever asks
    // first; the others wait. Null when the rows could not be made (out of
    // memory); the storage stays unwritten then.
    uint8_t* Materialise();
    // The rows the storage starts from while nothing has used it, or null.
    // Asking is not a use.
    std::shared_ptr<const PendingRows> RowsBeforeFirstUse() const;
    // Replaces the rows while nothing has used the storage; false otherwise.
    bool StartFromRows(std::shared_ptr<const PendingRows> rows);
    bool AwaitsFirstUse() const;
    // Hands the block over; the storage is empty afterwards.
    std::unique_ptr<uint8_t[]> TakeBlock() { return std::move(block_); }
    // The slot it is registered in, which Materialise tells of the pixels.
    void RegisterIn(struct StorageSlot* slot) { slot_ = slot; }

private:
    std::unique_ptr<uint8_t[]> block_;
    int32_t width_;
    int32_t height_;
    uint32_t bitsPerPixel_;
    uint32_t bytesPerLine_;
    std::atomic<bool> written_;
    mutable std::mutex mutex_;                  // guards used_ and rows_
    bool used_;                                 // an operation has taken the storage as a whole
    std::shared_ptr<const PendingRows> rows_;   // what it starts from until used
    std::once_flag writing_;
    struct StorageSlot* slot_ = nullptr;
};

// The slots: chunks allocated as needed and never freed, so a stale record's
// slot can always be read. Beside the storage, a slot keeps what a pixel
// call checks: the record's size and depth words as the storage was made
// for them, and the pixels once written.
struct StorageSlot {
    std::atomic<uint64_t> generation{0};  // moves on each release
    std::atomic<BitmapStorage*> storage{nullptr};
    std::atomic<uint8_t*> written{nullptr};
    std::atomic<uint64_t> shape[2] = {0, 0};  // the record's words from width to bytesPerLine
};
inline constexpr uint32_t kSlotsPerChunk = 4096;
inline constexpr uint32_t kSlotChunks = 4096;
extern std::atomic<StorageSlot*> storageSlots[kSlotChunks];

inline constexpr size_t kShapeOffset = offsetof(HostBitmap, width);
static_assert(offsetof(HostBitmap, bytesPerLine) + 4 == kShapeOffset + 16);

inline uint64_t RecordWord(const HostBitmap& bitmap, size_t offset) {
    uint64_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&bitmap) + offset, sizeof word);
    return word;
}

// The slot a record names, or null when it is out of range.
inline const StorageSlot* SlotOf(const HostBitmap& bitmap) {
    const auto slot = StateField<uint32_t>(bitmap, offsetof(BitmapState, slot));
    if (slot / kSlotsPerChunk >= kSlotChunks) return nullptr;
    const StorageSlot* chunk = storageSlots[slot / kSlotsPerChunk].load(std::memory_order_acquire);
    return chunk == nullptr ? nullptr : chunk + slot % kSlotsPerChunk;
}

// The storage registered in the slot a record names, whatever its size
// fields say now; null when it is not the toolkit's or names storage
// released since.
inline BitmapStorage* RegisteredStorage(const HostBitmap& bitmap) {
    if (StateField<uint64_t>(bitmap, offsetof(BitmapState, magic)) != kStateMagic) return nullptr;
    const StorageSlot* entry = SlotOf(bitmap);
    if (entry == nullptr || entry->generation.load(std::memory_order_acquire) !=
                                StateField<uint64_t>(bitmap, offsetof(BitmapState, generation)))
        return nullptr;
    return entry->storage.load(std::memory_order_acquire);
}

// The storage a record may use: null when it has none (flags bit 0 clear),
// is not the toolkit's, names storage released since, or has another size
// or depth than its storage was made for.
inline BitmapStorage* StorageOf(const HostBitmap& bitmap) {
    if ((bitmap.flags & kBitmapHasStorage) == 0) return nullptr;
    BitmapStorage* storage = RegisteredStorage(bitmap);
    return storage != nullptr && storage->Fits(bitmap) ? storage : nullptr;
}

// Pixels of written storage the record may use, checked in one go; null
// when they are not written yet or the record does not match its slot.
inline uint8_t* WrittenPixels(const HostBitmap& bitmap) {
    if ((bitmap.flags & kBitmapHasStorage) == 0) return nullptr;
    const StorageSlot* entry = SlotOf(bitmap);
    if (entry == nullptr) return nullptr;
    const uint64_t differ =
        (StateField<uint64_t>(bitmap, offsetof(BitmapState, magic)) ^ kStateMagic) |
        (StateField<uint64_t>(bitmap, offsetof(BitmapState, generation)) ^
         entry->generation.load(std::memory_order_acquire)) |
        (RecordWord(bitmap, kShapeOffset) ^ entry->shape[0].load(std::memory_order_relaxed)) |
        (RecordWord(bitmap, kShapeOffset + 8) ^ entry->shape[1].load(std::memory_order_relaxed));
    return differ == 0 ? entry->written.load(std::memory_order_acquire) : nullptr;
}

// Pixel storage of a record, written first if it is still to start from
// its rows; null when it has none or its rows could not be made.
uint8_t* PixelsMaterialised(const HostBitmap& bitmap);
inline uint8_t* Pixels(const HostBitmap& bitmap) {
    if (uint8_t* pixels = WrittenPixels(bitmap)) return pixels;
    return PixelsMaterialised(bitmap);
}

// Sets up a record of width x height x depth with new storage, counted
// against the budget; the record must hold none. Decoders use this to
// deliver images.
int32_t CreateBitmap(HostBitmap& bitmap, int32_t width, int32_t height, int32_t bitsPerPixel,
                     Contents contents = Contents::Cleared);
// Releases a record's storage (if any) and clears flags bit 0 and row access.
void ReleaseBitmap(HostBitmap& bitmap);
// Takes a record's block out of its storage, which is released; the record
// is left naming storage that no longer is. Null when it has none.
std::unique_ptr<uint8_t[]> DetachBlock(HostBitmap& bitmap);

// The rows a bitmap's storage starts from while no operation has used it,
// for an operation that only reads them; null when the bitmap is not such
// (check it as usual then). Not a use.
std::shared_ptr<const PendingRows> PendingRowsOf(const HostBitmap& bitmap);
// Sets the rows a bitmap's storage starts from while no operation has used
// it; false otherwise.
bool StartFromRows(const HostBitmap& bitmap, std::shared_ptr<const PendingRows> rows);
// True when a record's storage is Deferred and not used yet (see Contents).
bool AwaitsFirstUse(const HostBitmap& bitmap);

// Writes every row of storage from pending rows, in bands on the pool;
// false when they could not be made (out of memory).
bool WritePendingRows(const PendingRows& rows, uint8_t* pixels, int32_t width, int32_t height,
                      int32_t bitsPerPixel);
// The contents Deferred storage starts with when nothing was set for it: zeros.
void WriteStartingContents(uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel);
// Rows of every pixel colour, the row padding zero, as a fill writes them.
std::shared_ptr<const PendingRows> FilledRows(int32_t width, int32_t bitsPerPixel, uint32_t colour);

}  // namespace toolkit::detail
