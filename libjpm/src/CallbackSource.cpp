// SPDX-License-Identifier: MIT
#include "CallbackSource.h"

#include <mutex>

namespace libjpm {
namespace {

// Turns a caller's read, seek and size callbacks into a source read by offset, with one mutex held
// across each seek and its read so that threads cannot move the stream between the two.
class CallbackSource final : public toolkit::Source {
public:
    explicit CallbackSource(const jpm_source& source) : source_(source) {}

    int64_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
        std::lock_guard lock(mutex_);
        if (offset != position_) {
            if (source_.seek(source_.user, offset) != 0) return -1;
            position_ = offset;
        }
        const int64_t done = source_.read(source_.user, buffer, size);
        if (done < 0 || static_cast<uint64_t>(done) > size) {
            // The stream's place is now uncertain, so kUnknown makes the next read at an ordinary
            // offset seek first.
            position_ = kUnknown;
            return -1;
        }
        // A short read counts as it came: 30 bytes from offset 200 leave 230, where a following
        // read needs no seek.
        position_ += static_cast<uint64_t>(done);
        return done;
    }

    int64_t Size() override {
        std::lock_guard lock(mutex_);
        return source_.size ? source_.size(source_.user) : -1;
    }

private:
    static constexpr uint64_t kUnknown = ~uint64_t{0};
    jpm_source source_;
    std::mutex mutex_;
    uint64_t position_ = kUnknown;  // where the caller's stream stands
};

}  // namespace

std::shared_ptr<toolkit::Source> MakeCallbackSource(const jpm_source& source) {
    return std::make_shared<CallbackSource>(source);
}

}  // namespace libjpm
