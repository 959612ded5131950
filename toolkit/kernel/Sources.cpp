// Sources of the file layer: files, memory, a block cache, and the registry
// of reserved names.
#include "toolkit/Sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "SourceTable.h"

namespace toolkit {
namespace {

std::atomic<uint64_t> systemReads{0};

class FileSource final : public Source {
public:
    explicit FileSource(int descriptor) : descriptor_(descriptor) {}
    ~FileSource() override { ::close(descriptor_); }
    int64_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
        ssize_t done;
        do {
            systemReads.fetch_add(1, std::memory_order_relaxed);
            done = ::pread(descriptor_, buffer, size, static_cast<off_t>(offset));
        } while (done < 0 && errno == EINTR);
        return done;
    }
    int64_t Size() override {
        const off_t end = ::lseek(descriptor_, 0, SEEK_END);
        return end < 0 ? -1 : static_cast<int64_t>(end);
    }

private:
    int descriptor_;
};

class Memory final : public Source {
public:
    Memory(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    int64_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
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

// Blocks of kBlock bytes, the kBlocks most recently used kept. A block that
// came up short (the end, or a failure) is not kept.
class Cached final : public Source {
public:
    static constexpr size_t kBlock = 64 * 1024;
    static constexpr size_t kBlocks = 16;

    explicit Cached(std::shared_ptr<Source> inner) : inner_(std::move(inner)) {}

    int64_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
        auto* out = static_cast<uint8_t*>(buffer);
        size_t moved = 0;
        std::lock_guard lock(mutex_);
        while (moved < size) {
            const uint64_t at = offset + moved;
            const Block* block = Find(at / kBlock);
            if (!block) return moved > 0 ? static_cast<int64_t>(moved) : -1;
            const size_t within = at % kBlock;
            if (within >= block->bytes.size()) break;
            const size_t count = std::min(size - moved, block->bytes.size() - within);
            std::memcpy(out + moved, block->bytes.data() + within, count);
            moved += count;
            if (block->bytes.size() < kBlock) break;
        }
        return static_cast<int64_t>(moved);
    }
    int64_t Size() override {
        std::lock_guard lock(mutex_);
        if (size_ == -2) size_ = inner_->Size();
        return size_;
    }

private:
    struct Block {
        uint64_t index;
        std::vector<uint8_t> bytes;
    };

    const Block* Find(uint64_t index) {
        if (auto found = where_.find(index); found != where_.end()) {
            recent_.splice(recent_.begin(), recent_, found->second);
            return &*found->second;
        }
        Block block{index, std::vector<uint8_t>(kBlock)};
        size_t filled = 0;
        while (filled < kBlock) {
            const int64_t done = inner_->ReadAt(index * kBlock + filled, block.bytes.data() + filled,
                                                kBlock - filled);
            if (done < 0 && filled == 0) return nullptr;
            if (done <= 0) break;
            filled += static_cast<size_t>(done);
        }
        block.bytes.resize(filled);
        if (recent_.size() == kBlocks) {
            where_.erase(recent_.back().index);
            recent_.pop_back();
        }
        recent_.push_front(std::move(block));
        where_[index] = recent_.begin();
        return &recent_.front();
    }

    std::shared_ptr<Source> inner_;
    std::mutex mutex_;
    std::list<Block> recent_;
    std::unordered_map<uint64_t, std::list<Block>::iterator> where_;
    int64_t size_ = -2;
};

struct Registry {
    std::mutex mutex;
    uint64_t last = 0;
    std::unordered_map<std::u16string, std::shared_ptr<Source>> sources;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// A lone high surrogate starts the name: no file name maps to one.
constexpr char16_t kReservedMark = 0xD800;

}  // namespace

std::shared_ptr<Source> OpenFileSource(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return nullptr;
    return std::make_shared<FileSource>(descriptor);
}

std::shared_ptr<Source> MemorySource(const void* data, size_t size) {
    return std::make_shared<Memory>(data, size);
}

std::shared_ptr<Source> CachedSource(std::shared_ptr<Source> source) {
    return std::make_shared<Cached>(std::move(source));
}

SourceRegistration::SourceRegistration(std::shared_ptr<Source> source) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const std::string number = std::to_string(++registry.last);
    name_ = std::u16string(1, kReservedMark) + u"source:" + std::u16string(number.begin(), number.end());
    registry.sources.emplace(name_, std::move(source));
}

SourceRegistration::~SourceRegistration() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.sources.erase(name_);
}

uint64_t SystemReadCount() { return systemReads.load(std::memory_order_relaxed); }

namespace detail {

bool IsReservedName(std::u16string_view name) { return !name.empty() && name[0] == kReservedMark; }

std::shared_ptr<Source> RegisteredSource(std::u16string_view name) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.sources.find(std::u16string(name));
    return found == registry.sources.end() ? nullptr : found->second;
}

std::shared_ptr<Source> DescriptorSource(int descriptor) {
    return std::make_shared<FileSource>(descriptor);
}

void CountSystemRead() { systemReads.fetch_add(1, std::memory_order_relaxed); }

}  // namespace detail
}  // namespace toolkit
