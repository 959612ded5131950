// SPDX-License-Identifier: MIT
#include "BitmapStorage.h"

#include <cstring>
#include <new>
#include <vector>

#include "BitmapStore.h"
#include "Ledger.h"
#include "WorkPool.h"
#include "toolkit/Status.h"

namespace toolkit::detail {

// Hands out pixel storage through a table of generation-stamped slots and carries it from creation
// to release. CreateBitmap wraps a block in a BitmapStorage, TakeSlot publishes it, and the
// caller's record receives just the slot number and generation. Taking and freeing slots share one
// mutex, while lookups read atomics. Deferred storage stays unwritten until PixelsMaterialised has
// Materialise write it, and its rows can be replaced until then. ReleaseBitmap and DetachBlock
// both retire the slot through FreeSlotOf; the first returns the block to the store, the second
// gives it to the caller.
std::atomic<StorageSlot*> storageSlots[kSlotChunks];

namespace {

// Slots free for reuse, and how many were ever handed out.
struct SlotList {
    std::mutex mutex;
    std::vector<uint32_t> free;
    // A high-water mark that doesn't fall on release; slots below it come back through free.
    uint32_t used = 0;
};

// Built on the first call, which the language makes thread-safe, so it is ready even during static
// initialisation.
SlotList& Slots() {
    static SlotList slots;
    return slots;
}

// A slot for storage, its chunk allocated on first need; false when all
// are taken or there is no memory for a chunk.
bool TakeSlot(BitmapStorage* storage, const HostBitmap& shape, uint32_t& slot, uint64_t& generation) {
    SlotList& slots = Slots();
    std::lock_guard lock(slots.mutex);
    if (!slots.free.empty()) {
        slot = slots.free.back();
        slots.free.pop_back();
    } else {
        if (slots.used == kSlotsPerChunk * kSlotChunks) return false;
        // Slot 5000, for example, is entry 904 of chunk 1 (5000 - 4096).
        slot = slots.used;
        std::atomic<StorageSlot*>& chunk = storageSlots[slot / kSlotsPerChunk];
        if (chunk.load(std::memory_order_relaxed) == nullptr) {
            auto* fresh = new (std::nothrow) StorageSlot[kSlotsPerChunk];
            // used has not moved yet, so a later call tries this same slot number again.
            if (fresh == nullptr) return false;
            // Release pairs with the acquire in SlotOf: a reader that sees the chunk also sees its
            // entries initialised.
            chunk.store(fresh, std::memory_order_release);
        }
        ++slots.used;
    }
    StorageSlot& entry = storageSlots[slot / kSlotsPerChunk].load(std::memory_order_relaxed)[slot % kSlotsPerChunk];
    // A reused slot keeps the generation its last release left. If the first record got 0, the
    // release made it 1 and the next record gets 1, so old copies holding 0 no longer match.
    generation = entry.generation.load(std::memory_order_relaxed);
    entry.shape[0].store(RecordWord(shape, kShapeOffset), std::memory_order_relaxed);
    entry.shape[1].store(RecordWord(shape, kShapeOffset + 8), std::memory_order_relaxed);
    // Set before the storage is published below, so a thread that finds it there can materialise
    // it and reach the slot.
    storage->RegisterIn(&entry);
    // Null for Deferred storage, which sends Pixels past WrittenPixels to PixelsMaterialised.
    entry.written.store(storage->Written() ? storage->Block() : nullptr, std::memory_order_relaxed);
    entry.storage.store(storage, std::memory_order_release);
    return true;
}

// Takes the storage a record names out of its slot; the generation moves,
// so every copy of the record stops reaching it. Null when it names none.
std::unique_ptr<BitmapStorage> FreeSlotOf(const HostBitmap& bitmap) {
    SlotList& slots = Slots();
    // Found under the lock, so two releases of one record free it once.
    std::lock_guard lock(slots.mutex);
    // Looked up without StorageOf's flag and size checks, so a record whose size fields were
    // changed still gives its storage back.
    BitmapStorage* storage = RegisteredStorage(bitmap);
    if (storage == nullptr) return nullptr;
    const uint32_t slot = StateOf(bitmap).slot;
    StorageSlot& entry = storageSlots[slot / kSlotsPerChunk].load(std::memory_order_relaxed)[slot % kSlotsPerChunk];
    entry.storage.store(nullptr, std::memory_order_relaxed);
    entry.written.store(nullptr, std::memory_order_relaxed);
    entry.generation.fetch_add(1, std::memory_order_release);
    try {
        slots.free.push_back(slot);
    } catch (const std::bad_alloc&) {
        // The slot stays unused: storage is never lost for it.
    }
    // Takes back the ownership CreateBitmap gave up to the slot.
    return std::unique_ptr<BitmapStorage>(storage);
}

}  // namespace

BitmapStorage::BitmapStorage(std::unique_ptr<uint8_t[]> block, int32_t width, int32_t height,
                             uint32_t bitsPerPixel, uint32_t bytesPerLine, bool written)
    : block_(std::move(block)), width_(width), height_(height), bitsPerPixel_(bitsPerPixel),
      bytesPerLine_(bytesPerLine), written_(written), used_(written) {}

uint8_t* BitmapStorage::Materialise() {
    // Written outside any shared lock: other bitmaps need not wait for a page.
    std::call_once(writing_, [&] {
        std::shared_ptr<const PendingRows> rows;
        {
            // Used now: nothing else takes the rows, and what they hold goes
            // once they are written.
            std::lock_guard lock(mutex_);
            // From here StartFromRows refuses and RowsBeforeFirstUse gives null, even while the
            // pixels are still being written.
            used_ = true;
            rows = std::move(rows_);
        }
        const auto depth = static_cast<int32_t>(bitsPerPixel_);
        if (!rows)
            WriteStartingContents(block_.get(), width_, height_, depth);
        else if (!WritePendingRows(*rows, block_.get(), width_, height_, depth))
            return;
        // Set after the pixels, with release order, so whoever sees Written() true also sees the
        // bytes.
        written_.store(true, std::memory_order_release);
        if (slot_ != nullptr) slot_->written.store(block_.get(), std::memory_order_release);
    });
    // A failed write returns normally from the call_once, which then counts as done: later calls
    // do not retry and get null too.
    return Written() ? block_.get() : nullptr;
}

std::shared_ptr<const PendingRows> BitmapStorage::RowsBeforeFirstUse() const {
    std::lock_guard lock(mutex_);
    // Null also when no rows were set; AwaitsFirstUse tells that case from used storage.
    return used_ ? nullptr : rows_;
}

bool BitmapStorage::StartFromRows(std::shared_ptr<const PendingRows> rows) {
    std::lock_guard lock(mutex_);
    if (used_) return false;
    rows_ = std::move(rows);
    return true;
}

bool BitmapStorage::AwaitsFirstUse() const {
    std::lock_guard lock(mutex_);
    return !used_;
}

int32_t CreateBitmap(HostBitmap& bitmap, int32_t width, int32_t height, int32_t bitsPerPixel,
                     Contents contents) {
    if (StorageOf(bitmap) != nullptr) return kBadArgument;
    int32_t status = CheckBitmapSize(width, height, bitsPerPixel);
    if (status != kSuccess) return status;
    const uint32_t stride = StrideFor(width, bitsPerPixel);
    // Widened before multiplying: a stride of 65536 times 65536 rows would wrap to 0 in 32 bits.
    const uint64_t bytes = uint64_t{stride} * static_cast<uint64_t>(height);
    std::unique_ptr<uint8_t[]> block = TakeBitmapBlock(bytes, width, height, bitsPerPixel);
    // The null block carries no reason, so the budget left is compared with the request to choose
    // the status.
    if (block == nullptr) return BudgetLeft() < bytes ? kOverBudget : kNoMemory;
    if (contents == Contents::Cleared) std::memset(block.get(), 0, bytes);
    std::unique_ptr<BitmapStorage> storage;
    try {
        storage = std::make_unique<BitmapStorage>(std::move(block), width, height,
                                                  static_cast<uint32_t>(bitsPerPixel), stride,
                                                  contents != Contents::Deferred);
    } catch (const std::bad_alloc&) {
        // make_unique allocates before the constructor takes the block, so block still owns it
        // here.
        ReturnBitmapBlock(std::move(block));
        return kNoMemory;
    }
    // A separate record for the slot's shape words: the caller's own stays unchanged until nothing
    // can fail.
    HostBitmap shape{};
    shape.width = width;
    shape.height = height;
    shape.bitsPerPixel = static_cast<uint32_t>(bitsPerPixel);
    shape.bytesPerLine = stride;
    BitmapState state{kStateMagic, 0, 0, 0};
    if (!TakeSlot(storage.get(), shape, state.slot, state.generation)) {
        // Taken out first, since destroying the storage would free the block without going through
        // the store.
        ReturnBitmapBlock(storage->TakeBlock());
        return kNoMemory;
    }
    storage.release();  // owned by its slot until released
    bitmap.recordSize = kHostBitmapSize;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = static_cast<uint32_t>(bitsPerPixel);
    bitmap.bytesPerLine = stride;
    bitmap.flags |= kBitmapHasStorage;
    SetState(bitmap, state);
    return kSuccess;
}

void ReleaseBitmap(HostBitmap& bitmap) {
    if (std::unique_ptr<BitmapStorage> storage = FreeSlotOf(bitmap)) ReturnBitmapBlock(storage->TakeBlock());
    // Done even when no storage was found; without the magic, a second release of this record
    // finds nothing.
    ClearState(bitmap);
    bitmap.flags &= ~kBitmapHasStorage;
}

std::unique_ptr<uint8_t[]> DetachBlock(HostBitmap& bitmap) {
    std::unique_ptr<BitmapStorage> storage = FreeSlotOf(bitmap);
    if (storage == nullptr) return nullptr;
    std::unique_ptr<uint8_t[]> block = storage->TakeBlock();
    ForgetBitmapBlock(block.get());
    return block;
}

uint8_t* PixelsMaterialised(const HostBitmap& bitmap) {
    BitmapStorage* storage = StorageOf(bitmap);
    if (storage == nullptr) return nullptr;
    // Checked again because another thread may have finished writing since the caller's look at
    // the slot.
    return storage->Written() ? storage->Block() : storage->Materialise();
}

std::shared_ptr<const PendingRows> PendingRowsOf(const HostBitmap& bitmap) {
    if (bitmap.recordSize != kHostBitmapSize) return nullptr;
    const BitmapStorage* storage = StorageOf(bitmap);
    return storage != nullptr ? storage->RowsBeforeFirstUse() : nullptr;
}

bool StartFromRows(const HostBitmap& bitmap, std::shared_ptr<const PendingRows> rows) {
    if (bitmap.recordSize != kHostBitmapSize) return false;
    BitmapStorage* storage = StorageOf(bitmap);
    return storage != nullptr && storage->StartFromRows(std::move(rows));
}

bool AwaitsFirstUse(const HostBitmap& bitmap) {
    if (bitmap.recordSize != kHostBitmapSize) return false;
    const BitmapStorage* storage = StorageOf(bitmap);
    return storage != nullptr && storage->AwaitsFirstUse();
}

bool WritePendingRows(const PendingRows& rows, uint8_t* pixels, int32_t width, int32_t height,
                      int32_t bitsPerPixel) {
    const uint32_t stride = StrideFor(width, bitsPerPixel);
    const int32_t bands = BandsFor(uint64_t{stride} * static_cast<uint64_t>(height), height,
                                   uint64_t{1} << 20);
    std::vector<float> scratch;
    try {
        // One slice per band, allocated before any row is written, so a failure leaves the pixels
        // untouched.
        scratch.resize(rows.ScratchFloats() * static_cast<size_t>(bands));
    } catch (const std::bad_alloc&) {
        return false;
    }
    ForEachBand(bands, [&](int32_t band) {
        const auto [y0, y1] = RowsOfBand(height, band, bands);
        // Each band has its own scratch: at 300 floats a band, band 2 starts at float 600.
        rows.WriteRows(y0, y1, pixels + static_cast<size_t>(y0) * stride, stride,
                       scratch.data() + rows.ScratchFloats() * static_cast<size_t>(band));
    });
    return true;
}

}  // namespace toolkit::detail
