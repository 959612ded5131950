// SPDX-License-Identifier: MIT
// The toolkit's process-wide records: the memory budget, every block and
// bitmap storage still held, open files and the statistics. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>

namespace toolkit {
class Context;
}

namespace toolkit::detail {

// Takes bytes from the budget; false when the budget would be exceeded.
bool ReserveBytes(uint64_t bytes);
void ReturnBytes(uint64_t bytes);
// Bytes the budget still allows.
uint64_t BudgetLeft();
// The context bound to this thread, or null.
std::shared_ptr<toolkit::Context> CurrentContext();

// A block from HostMemAlloc: records it (the bytes are already reserved).
void RecordBlock(void* block, uint64_t bytes, int32_t line, std::u16string tag);
// Forgets a block and gives its bytes back; false when the block is not ours.
bool ForgetBlock(void* block);
// Size of a recorded block starting at block, or -1 when it is not one of ours.
int64_t BlockSize(const void* block);

// How new storage starts: as zeros, as whatever it held (for a caller that
// writes every byte of every row, padding included), or as zeros written at
// its first use, or the rows set for it before (SetDeferredRows).
// Storage left for its first use is not touched, so not resident, until then.
enum class Contents { Cleared, Unset, Deferred };

// Bitmap storage: allocates and records bytes of storage, counted against
// the budget. Null when the budget or the system refuses.
uint8_t* AcquireStorage(uint64_t bytes, int32_t width, int32_t height, int32_t bitsPerPixel,
                        Contents contents);
// True when storage of at least bytes is Deferred and not used yet.
bool IsUnusedDeferred(const uint8_t* pixels, uint64_t bytes);

// Contents of Deferred storage made from elsewhere (a resize's source, say),
// row by row: written into the storage at its first use, or handed to an
// operation that only reads them and can take them band by band instead.
class PendingRows {
public:
    virtual ~PendingRows() = default;
    // Working floats WriteRows needs.
    virtual size_t ScratchFloats() const = 0;
    // Operations the rows are made with: each is redone for every read.
    virtual int32_t Steps() const { return 1; }
    // Rows [first, last) with their padding, `stride` bytes apart from out;
    // nothing is allocated. Scratch starts zeroed; a caller that passes the
    // same scratch again for later rows lets the rows reuse what it holds.
    virtual void WriteRows(int32_t first, int32_t last, uint8_t* out, size_t stride,
                           float* scratch) const = 0;
};
// Storage of at least bytes acquired Deferred and not used yet: true when it
// will start from rows at its first use, whatever it was to start from
// before; false when it is in use already.
bool SetDeferredRows(const uint8_t* pixels, uint64_t bytes, std::shared_ptr<const PendingRows> rows);
// The rows storage of at least bytes starts from while it is not used yet,
// or null; also null unless the storage was acquired for that size and depth.
// Asking is not a use.
std::shared_ptr<const PendingRows> PendingRowsOf(const uint8_t* pixels, uint64_t bytes, int32_t width,
                                                 int32_t height, int32_t bitsPerPixel);
// Takes storage out of the records as ReleaseStorage does, but hands its
// block to the caller instead of freeing it; null for unknown pointers.
std::unique_ptr<uint8_t[]> DetachStorage(uint8_t* pixels);
// Frees the block kept resident for reuse after the last large release.
void DropSpareStorage();
// Releases storage from AcquireStorage; unknown pointers are ignored.
void ReleaseStorage(uint8_t* pixels);
// True when pixels is live storage of at least bytes; writes the starting
// contents of Deferred storage first.
bool IsLiveStorage(const uint8_t* pixels, uint64_t bytes);
// Counts releases of storage: what was found live stays live until it moves.
extern std::atomic<uint64_t> storageReleases;

void RecordOpenFile(int descriptor);
// False when the descriptor was not opened through HostFileOpen.
bool ForgetOpenFile(int descriptor);

void CountAllocation();
void CountBytesRead(uint64_t bytes);
void CountBytesWritten(uint64_t bytes);
void CountDecode();
// A JPEG 2000 image decoded at a reduced resolution level.
void CountReducedDecode();
void CountDecodedAhead();

// Converts UTF-16 text for reports; invalid units become '?'.
std::string ReportText(const std::u16string& text);

}  // namespace toolkit::detail
