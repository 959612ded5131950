// SPDX-License-Identifier: MIT
// HostMemAlloc, HostMemFree, HostMemSet: tagged blocks counted against the budget.
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "FaultPlan.h"
#include "HostServices.h"
#include "Ledger.h"
#include "Utf16.h"
#include "toolkit/Toolkit.h"

namespace {

// Longest tag kept in the records; longer tags are cut.
constexpr size_t kMaxTagUnits = 256;

std::u16string TagText(const char16_t* tag) {
    std::u16string text;
    if (tag == nullptr) return text;
    for (size_t i = 0; i < kMaxTagUnits && tag[i] != 0; ++i) text += tag[i];
    return text;
}

// count x size in signed 64 bits; -1 for a negative or overflowing product.
int64_t BlockBytes(int64_t count, int64_t size) {
    int64_t bytes = 0;
    if (count < 0 || size < 0 || __builtin_mul_overflow(count, size, &bytes)) return -1;
    return bytes;
}

std::atomic<toolkit::MemoryObserver> observer{nullptr};

void Observe(bool allocated, int32_t line, const char16_t* tag, uint64_t bytes) {
    if (const toolkit::MemoryObserver see = observer.load()) see(allocated, line, tag, bytes);
}

}  // namespace

void toolkit::SetMemoryObserver(MemoryObserver observe) { observer.store(observe); }

extern "C" void* HostMemAlloc(int64_t count, int64_t size, int32_t line, const char16_t* tag) {
    using namespace toolkit::detail;
    if (Faults(toolkit::FaultKind::Allocation)) return nullptr;
    int64_t bytes = BlockBytes(count, size);
    if (bytes < 0) return nullptr;
    auto recorded = static_cast<uint64_t>(bytes);
    if (!ReserveBytes(recorded)) return nullptr;
    std::unique_ptr<uint8_t[]> block;
    try {
        // A zero-byte request still gets a block of its own, so it can be freed.
        block = std::make_unique_for_overwrite<uint8_t[]>(bytes == 0 ? 1 : recorded);
        RecordBlock(block.get(), recorded, line, TagText(tag));
    } catch (const std::bad_alloc&) {
        ReturnBytes(recorded);
        return nullptr;
    }
    CountAllocation();
    Observe(true, line, tag, recorded);
    // Ownership passes to the ledger's record; HostMemFree takes it back.
    return block.release();
}

extern "C" void HostMemFree(void* block, int32_t line, const char16_t* tag) {
    if (block == nullptr) return;
    // A pointer the toolkit never gave out is left alone rather than freed.
    const int64_t bytes = toolkit::detail::ForgetBlock(block);
    if (bytes < 0) return;
    std::unique_ptr<uint8_t[]> owned(static_cast<uint8_t*>(block));
    Observe(false, line, tag, static_cast<uint64_t>(bytes));
}

extern "C" void HostMemSet(void* block, int32_t value, int64_t count) {
    if (block == nullptr || count <= 0) return;
    // Inside one of our blocks the count is bounded by the block.
    int64_t size = toolkit::detail::BlockSize(block);
    if (size >= 0 && count > size) count = size;
    std::memset(block, value, static_cast<size_t>(count));
}
