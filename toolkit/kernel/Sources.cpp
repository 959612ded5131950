// SPDX-License-Identifier: MIT
// Sources of the file layer: files, memory, their block caches, and the
// registry of reserved names.
#include "toolkit/Sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "SourceTable.h"

namespace toolkit {
namespace {

// Byte sources are read here in fixed blocks through a cache. Files and memory answer reads at a
// given offset; a registration wraps a source in a cache and enters it in a locked table under a
// generated name, where lookups find it until the registration is destroyed. A cache miss fills a
// block from the source while the cache's lock is held. Caches and blocks are handed out as shared
// pointers, so a holder can go on using one after it has left the table or the cache.
std::atomic<uint64_t> systemReads{0};

class FileSource final : public Source {
public:
    // Takes over the descriptor: the destructor closes it, so the caller must not.
    explicit FileSource(int descriptor) : descriptor_(descriptor) {}
    ~FileSource() override { ::close(descriptor_); }
    int64_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
        ssize_t done;
        do {
            // Counted inside the loop, so a read interrupted by a signal and retried counts once
            // per attempt.
            systemReads.fetch_add(1, std::memory_order_relaxed);
            done = ::pread(descriptor_, buffer, size, static_cast<off_t>(offset));
        } while (done < 0 && errno == EINTR);
        return done;
    }
    int64_t Size() override {
        // Seeking moves the descriptor's own position, which does not disturb ReadAt because pread
        // takes its offset explicitly.
        const off_t end = ::lseek(descriptor_, 0, SEEK_END);
        return end < 0 ? -1 : static_cast<int64_t>(end);
    }

private:
    int descriptor_;
};

class Memory final : public Source {
public:
    // Keeps only the pointer, so the caller's bytes must outlive this source and every cache built
    // on it.
    Memory(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    int64_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
        // This test also keeps size_ - offset from wrapping below. With 10 bytes held, a read of 5
        // at offset 8 copies 2, and one at offset 10 returns 0.
        if (offset >= size_) return 0;
        const size_t count = std::min<uint64_t>(size, size_ - offset);
        std::memcpy(buffer, data_ + offset, count);
        return static_cast<int64_t>(count);
    }
    int64_t Size() override { return static_cast<int64_t>(size_); }

private:
    const uint8_t* data_;
    size_t size_;
};

struct Registry {
    std::mutex mutex;
    uint64_t last = 0;
    std::unordered_map<std::u16string, std::shared_ptr<detail::BlockCache>> sources;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// A lone high surrogate starts the name: no file name maps to one.
constexpr char16_t kReservedMark = 0xD800;

}  // namespace

std::shared_ptr<Source> OpenFileSource(const std::string& path) {
    // An embedded NUL would end the path early at c_str() and open a different file.
    if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
    const int descriptor = detail::OpenDescriptor(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (descriptor < 0) return nullptr;
    return std::make_shared<FileSource>(descriptor);
}

std::shared_ptr<Source> MemorySource(const void* data, size_t size) {
    return std::make_shared<Memory>(data, size);
}

SourceRegistration::SourceRegistration(std::shared_ptr<Source> source) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // The number grows under the lock and is not given out again after a registration ends, so an
    // old name cannot reach a newer source. The first one is 1.
    const std::string number = std::to_string(++registry.last);
    name_ = std::u16string(1, kReservedMark) + u"source:" + std::u16string(number.begin(), number.end());
    registry.sources.emplace(name_, std::make_shared<detail::BlockCache>(std::move(source)));
}

SourceRegistration::~SourceRegistration() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.sources.erase(name_);
}

uint64_t SystemReadCount() { return systemReads.load(std::memory_order_relaxed); }

namespace detail {

bool IsReservedName(std::u16string_view name) { return !name.empty() && name[0] == kReservedMark; }

std::shared_ptr<const BlockCache::Block> BlockCache::BlockAt(uint64_t offset) {
    // With blocks of 65536 bytes, offset 70000 falls in index 1, whose block starts at 65536.
    const uint64_t index = offset / kBlock;
    std::lock_guard lock(mutex_);
    if (auto found = where_.find(index); found != where_.end()) {
        // Splicing moves the node to the front without invalidating iterators, so the entry in
        // where_ stays correct.
        recent_.splice(recent_.begin(), recent_, found->second);
        return *found->second;
    }
    auto block = std::make_shared<Block>(Block{index * kBlock, std::vector<uint8_t>(kBlock)});
    size_t filled = 0;
    bool failed = false;
    while (filled < kBlock) {
        // A source may return fewer bytes than asked, so reading goes on until the block is full,
        // the end is reached or a read fails. At or past the end the result is an empty block, not
        // null.
        const int64_t done = source_->ReadAt(block->start + filled, block->bytes.data() + filled, kBlock - filled);
        if (done < 0 && filled == 0) return nullptr;
        failed = done < 0;
        if (done <= 0) break;
        filled += static_cast<size_t>(done);
    }
    block->bytes.resize(filled);
    // A block cut short by a failure is not kept: the next read past it
    // asks the source again. One cut short by the end is.
    if (failed) return block;
    if (recent_.size() == kBlocks) {
        // The map entry goes first, while the oldest block is still there to give its index.
        where_.erase(recent_.back()->start / kBlock);
        recent_.pop_back();
    }
    recent_.push_front(block);
    where_[index] = recent_.begin();
    return block;
}

int64_t BlockCache::Size() {
    std::lock_guard lock(mutex_);
    // Only -2 triggers the question, so a failed size of -1 is remembered as well.
    if (size_ == -2) size_ = source_->Size();
    return size_;
}

std::shared_ptr<BlockCache> RegisteredSource(std::u16string_view name) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.sources.find(std::u16string(name));
    return found == registry.sources.end() ? nullptr : found->second;
}

std::shared_ptr<BlockCache> DescriptorBlocks(int descriptor) {
    return std::make_shared<BlockCache>(std::make_shared<FileSource>(descriptor));
}

void CountSystemRead() { systemReads.fetch_add(1, std::memory_order_relaxed); }

int OpenDescriptor(const std::string& path, int flags, int mode) {
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0 || (flags & O_NONBLOCK) == 0) return descriptor;
    const int status = ::fcntl(descriptor, F_GETFL);
    // If blocking mode cannot be restored, the descriptor is closed and the open counts as failed,
    // so no caller gets one that would not wait.
    if (status < 0 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace detail
}  // namespace toolkit

