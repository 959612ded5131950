// SPDX-License-Identifier: MIT
#include "Ledger.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "FaultPlan.h"
#include "StripedCounter.h"
#include "Utf16.h"
#include "toolkit/Toolkit.h"

namespace toolkit {

// A budget with its own running total. Records hold it by shared pointer, so it lives until the
// last block charged to it is forgotten. GetLimits reads the limits without the mutex, so they
// must not change once threads share the context.
class Context {
public:
    explicit Context(const Limits& limits) : limits(limits) {}
    Limits limits;
    uint64_t currentBytes = 0;  // under the ledger's mutex
};

namespace {

// Null means the process's limits apply. A new thread starts with null, whatever its creator had
// bound.
thread_local std::shared_ptr<Context> boundContext;

struct BlockRecord {
    std::shared_ptr<Context> context;
    uint64_t bytes;
    int32_t line;
    std::u16string tag;
};

// Bitmap storage held, for the budget and the report of what is held.
struct StorageRecord {
    std::shared_ptr<Context> context;
    uint64_t bytes;
    uint64_t capacity;  // of the block, at least bytes
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
};

// Blocks from HostMemAlloc by address, under locks of their own apart from
// the budget's: HostMemSet's bound and a free's lookup take one shard's
// lock, and threads using different blocks seldom meet on it.
struct BlockShard {
    std::mutex mutex;
    std::unordered_map<const void*, BlockRecord> blocks;
};
constexpr size_t kBlockShards = 16;

struct Ledger {
    std::mutex mutex;
    Limits limits;
    uint64_t currentBytes = 0;
    uint64_t peakBytes = 0;
    BlockShard blockShards[kBlockShards];
    std::unordered_map<const uint8_t*, StorageRecord> storage;
    // The last large block released, kept resident for the next bitmap of
    // about its size (the next object's copy, the next page) instead of
    // faulting fresh pages in. Not counted against the budget: no bitmap
    // holds it. Dropped when free memory goes back to the system.
    std::unique_ptr<uint8_t[]> spare;
    uint64_t spareBytes = 0;
    uint64_t storageBytes = 0;
    std::unordered_set<int> openFiles;
    std::atomic<uint64_t> allocations{0};
    detail::StripedCounter bytesRead;  // added to by every read of every thread
    std::atomic<uint64_t> bytesWritten{0};
    std::atomic<uint64_t> decodes{0};
    std::atomic<uint64_t> reducedDecodes{0};
    std::atomic<uint64_t> decodedAhead{0};
};

Ledger& TheLedger() {
    static Ledger ledger;
    return ledger;
}

// Blocks come aligned: the address is mixed so its high bits pick the shard.
BlockShard& ShardOf(const void* block) {
    const uint64_t mixed = (reinterpret_cast<uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15ull;
    return TheLedger().blockShards[mixed >> 60];
}

// Under a bound context only its budget applies; the process's totals
// still count everything.
bool ReserveLocked(Ledger& ledger, uint64_t bytes) {
    Context* context = boundContext.get();
    const uint64_t limit = context ? context->limits.maxMemory : ledger.limits.maxMemory;
    const uint64_t held = context ? context->currentBytes : ledger.currentBytes;
    // Compared by subtraction, so a huge request cannot overflow the sum. With a limit of 100 and
    // 70 held, 30 more passes (70 > 70 is false) and 40 fails (70 > 60). If the limit was lowered
    // below what is held, every request fails.
    if (bytes > limit || held > limit - bytes) return false;
    if (context) context->currentBytes += bytes;
    ledger.currentBytes += bytes;
    ledger.peakBytes = std::max(ledger.peakBytes, ledger.currentBytes);
    return true;
}

// The context is the one charged at reservation, which may differ from the one bound now. Both
// totals stop at zero rather than wrap around.
void ReturnLocked(Ledger& ledger, uint64_t bytes, Context* context) {
    if (context) context->currentBytes -= std::min(bytes, context->currentBytes);
    ledger.currentBytes -= std::min(bytes, ledger.currentBytes);
}

}  // namespace

// Changes the process's budget only; contexts keep their own. Lowering it below what is held frees
// nothing, but new reservations fail until enough has been returned.
void SetLimits(const Limits& limits) {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    ledger.limits = limits;
}

Limits GetLimits() {
    if (const Context* context = boundContext.get()) return context->limits;
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    return ledger.limits;
}

std::shared_ptr<Context> NewContext(const Limits& limits) { return std::make_shared<Context>(limits); }

uint64_t ContextBytes(const Context& context) {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    return context.currentBytes;
}

// Bindings nest: each keeps the one before and restores it, so they must end in reverse order on
// the thread that made them. Binding null puts the process's budget back in force for the scope.
BoundContext::BoundContext(std::shared_ptr<Context> context)
    : previous_(std::exchange(boundContext, std::move(context))) {}

BoundContext::~BoundContext() { boundContext = std::move(previous_); }

namespace detail {
std::shared_ptr<Context> CurrentContext() { return boundContext; }
}  // namespace detail

std::vector<HeldBlock> HeldBlocks() {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    std::vector<HeldBlock> held;
    for (BlockShard& shard : ledger.blockShards) {
        std::lock_guard shardLock(shard.mutex);
        for (const auto& [block, record] : shard.blocks) held.push_back({record.tag, record.line, record.bytes});
    }
    return held;
}

// Sums the sizes asked for, so neither the spare nor unused capacity in a reused block is
// included.
uint64_t HeldBitmapBytes() {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    return ledger.storageBytes;
}

uint64_t HeldBitmapCount() {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    return ledger.storage.size();
}

uint64_t OpenFileCount() {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    return ledger.openFiles.size();
}

std::string DescribeHeld() {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    std::string text;
    for (BlockShard& shard : ledger.blockShards) {
        std::lock_guard shardLock(shard.mutex);
        for (const auto& [block, record] : shard.blocks) {
            text += "block " + detail::ReportText(record.tag) + " line " +
                    std::to_string(record.line) + ": " + std::to_string(record.bytes) + " bytes\n";
        }
    }
    for (const auto& [pixels, record] : ledger.storage) {
        text += "bitmap " + std::to_string(record.width) + "x" + std::to_string(record.height) +
                "x" + std::to_string(record.bitsPerPixel) + ": " + std::to_string(record.bytes) +
                " bytes\n";
    }
    for (int descriptor : ledger.openFiles)
        text += "file handle " + std::to_string(descriptor) + " open\n";
    return text;
}

// The counters move without the mutex, so those read here may be a few events apart from one
// another.
Statistics GetStatistics() {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    Statistics statistics;
    statistics.allocations = ledger.allocations.load();
    statistics.peakBytes = ledger.peakBytes;
    statistics.currentBytes = ledger.currentBytes;
    statistics.bytesRead = ledger.bytesRead.load();
    statistics.bytesWritten = ledger.bytesWritten.load();
    statistics.decodes = ledger.decodes.load();
    statistics.reducedDecodes = ledger.reducedDecodes.load();
    statistics.decodedAhead = ledger.decodedAhead.load();
    return statistics;
}

void ResetStatistics() {
    Ledger& ledger = TheLedger();
    {
        std::lock_guard lock(ledger.mutex);
        // Bytes still held remain counted, so the new peak starts from them and not from zero.
        ledger.peakBytes = ledger.currentBytes;
        ledger.allocations = 0;
        ledger.bytesRead = 0;
        ledger.bytesWritten = 0;
        ledger.decodes = 0;
        ledger.reducedDecodes = 0;
        ledger.decodedAhead = 0;
    }
    // A fault plan in force starts counting towards its nth call again.
    detail::ResetCallCounts();
}

namespace detail {

// Only reserves. After success the caller must either record the block or return the bytes.
bool ReserveBytes(uint64_t bytes) {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    return ReserveLocked(ledger, bytes);
}

// Credits the context bound now, so it must run under the same binding as the reservation it
// undoes. Recorded blocks are returned through ForgetBlock instead.
void ReturnBytes(uint64_t bytes) {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    ReturnLocked(ledger, bytes, boundContext.get());
}

// Zero, not a wrapped number, when more is held than the limit allows. Other threads may reserve
// before the caller acts on the answer.
uint64_t BudgetLeft() {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    if (const Context* context = boundContext.get())
        return context->limits.maxMemory - std::min(context->currentBytes, context->limits.maxMemory);
    return ledger.limits.maxMemory - std::min(ledger.currentBytes, ledger.limits.maxMemory);
}

void RecordBlock(void* block, uint64_t bytes, int32_t line, std::u16string tag) {
    BlockShard& shard = ShardOf(block);
    std::lock_guard lock(shard.mutex);
    shard.blocks[block] = BlockRecord{boundContext, bytes, line, std::move(tag)};
}

int64_t ForgetBlock(void* block) {
    BlockRecord record{};
    {
        BlockShard& shard = ShardOf(block);
        std::lock_guard lock(shard.mutex);
        auto found = shard.blocks.find(block);
        if (found == shard.blocks.end()) return -1;
        record = std::move(found->second);
        shard.blocks.erase(found);
    }
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    ReturnLocked(ledger, record.bytes, record.context.get());
    return static_cast<int64_t>(record.bytes);
}

int64_t BlockSize(const void* block) {
    BlockShard& shard = ShardOf(block);
    std::lock_guard lock(shard.mutex);
    auto found = shard.blocks.find(block);
    return found == shard.blocks.end() ? -1 : static_cast<int64_t>(found->second.bytes);
}

namespace {

// Page-sized bitmaps are touched whole right away: on huge pages that is a
// few dozen page faults instead of thousands. Must come before the first touch.
void AdviseHugePages(uint8_t* pixels, uint64_t bytes) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    // Rounds the start up and the end down, so only whole 2 MB pages inside the block are advised.
    // A 6 MB block at 3 MB ends at 9 MB; the advice covers 4 MB to 8 MB.
    auto begin = (reinterpret_cast<uintptr_t>(pixels) + kHugePage - 1) & ~(kHugePage - 1);
    auto end = (reinterpret_cast<uintptr_t>(pixels) + bytes) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Smaller blocks are freed on release, and smaller requests that the spare does not suit leave it
// in place.
constexpr uint64_t kSmallestSpare = uint64_t{1} << 20;

}  // namespace

void DropSpareStorage() {
    // Declared before the lock, so it is destroyed after the unlock and the memory is freed
    // without holding up other threads.
    std::unique_ptr<uint8_t[]> dropped;
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    dropped = std::move(ledger.spare);
    ledger.spareBytes = 0;
}

std::unique_ptr<uint8_t[]> TakeBitmapBlock(uint64_t bytes, int32_t width, int32_t height, int32_t bitsPerPixel) {
    Ledger& ledger = TheLedger();
    std::unique_ptr<uint8_t[]> pixels, unfit;
    uint64_t capacity = bytes;
    {
        std::lock_guard lock(ledger.mutex);
        if (!ReserveLocked(ledger, bytes)) return nullptr;
        // The spare serves a request of at least half its size; a large
        // request it cannot serve frees it first, so a fresh block and the
        // spare are never resident together.
        if (ledger.spare && ledger.spareBytes >= bytes && ledger.spareBytes / 2 <= bytes) {
            pixels = std::move(ledger.spare);
            capacity = ledger.spareBytes;
            ledger.spareBytes = 0;
        } else if (bytes >= kSmallestSpare) {
            unfit = std::move(ledger.spare);
            ledger.spareBytes = 0;
        }
    }
    unfit.reset();
    if (!pixels) {
        try {
            pixels = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        } catch (const std::bad_alloc&) {
            ReturnBytes(bytes);
            return nullptr;
        }
        AdviseHugePages(pixels.get(), bytes);
    }
    std::lock_guard lock(ledger.mutex);
    ledger.storage.emplace(pixels.get(),
                           StorageRecord{boundContext, bytes, capacity, width, height, bitsPerPixel});
    ledger.storageBytes += bytes;
    return pixels;
}

namespace {

// Takes a held block out of the records and gives its bytes back; its
// capacity, or 0 when it is not held.
uint64_t ForgetLocked(Ledger& ledger, const uint8_t* block) {
    auto found = ledger.storage.find(block);
    if (found == ledger.storage.end()) return 0;
    ReturnLocked(ledger, found->second.bytes, found->second.context.get());
    ledger.storageBytes -= found->second.bytes;
    const uint64_t capacity = found->second.capacity;
    ledger.storage.erase(found);
    return capacity;
}

}  // namespace

void ReturnBitmapBlock(std::unique_ptr<uint8_t[]> block) {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    const uint64_t capacity = ForgetLocked(ledger, block.get());
    if (capacity >= kSmallestSpare) {
        std::swap(block, ledger.spare);  // the older spare, if any, is freed below
        ledger.spareBytes = capacity;
    }
}

void ForgetBitmapBlock(const uint8_t* block) {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    ForgetLocked(ledger, block);
}

void RecordOpenFile(int descriptor) {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    ledger.openFiles.insert(descriptor);
}

// True once for each recorded handle, so when two closes race only one goes on to close it.
bool ForgetOpenFile(int descriptor) {
    Ledger& ledger = TheLedger();
    std::lock_guard lock(ledger.mutex);
    return ledger.openFiles.erase(descriptor) != 0;
}

void CountAllocation() { TheLedger().allocations++; }
void CountBytesRead(uint64_t bytes) { TheLedger().bytesRead += bytes; }
void CountBytesWritten(uint64_t bytes) { TheLedger().bytesWritten += bytes; }
void CountDecode() { TheLedger().decodes++; }
void CountReducedDecode() { TheLedger().reducedDecodes++; }
void CountDecodedAhead() { TheLedger().decodedAhead++; }

std::string ReportText(const std::u16string& text) {
    std::string converted;
    if (Utf16ToUtf8(text, converted)) return converted;
    // A failed conversion may have left part of its output behind. The fallback writes one '?' per
    // non-ASCII unit, so a surrogate pair gives two.
    converted.clear();
    for (char16_t unit : text) converted += unit < 0x80 ? static_cast<char>(unit) : '?';
    return converted;
}

}  // namespace detail
}  // namespace toolkit
