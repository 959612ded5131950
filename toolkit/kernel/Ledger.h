// SPDX-License-Identifier: MIT
// The toolkit's accounting: the memory budget, every block and bitmap
// storage still held, open files and the statistics. Thread-safe; its lock
// is taken when memory is taken or given back, never for a pixel, and the
// blocks' records are kept under locks of their own.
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
// Forgets a block and gives its bytes back: its size, or -1 when the block
// is not ours.
int64_t ForgetBlock(void* block);
// Size of a recorded block starting at block, or -1 when it is not one of ours.
int64_t BlockSize(const void* block);

// Bitmap storage, as the budget sees it: reserves bytes and returns a block
// of at least that many (the spare, when it fits), recorded as held until
// ReturnBitmapBlock or ForgetBitmapBlock. Null when the budget or the system
// refuses.
std::unique_ptr<uint8_t[]> TakeBitmapBlock(uint64_t bytes, int32_t width, int32_t height, int32_t bitsPerPixel);
// Gives a held block's bytes back; the block is kept as the spare or freed.
void ReturnBitmapBlock(std::unique_ptr<uint8_t[]> block);
// Gives a held block's bytes back; the caller keeps the block.
void ForgetBitmapBlock(const uint8_t* block);
// Frees the block kept resident for reuse after the last large release.
void DropSpareStorage();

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
