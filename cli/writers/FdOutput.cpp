// SPDX-License-Identifier: MIT
#include "FdOutput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "ImageWriter.h"

namespace cli {
namespace {

// Gathers small writes in a buffer and sends them to the descriptor, directly at first and through
// a task once WriteBehind is called. From then on buffers circulate: HandOff moves a full one into
// a task, and CollectOldest takes it back, emptied, through the future. Flush has to come last,
// because destruction does not write what is still in buffer_.
constexpr size_t kBufferBytes = 1 << 16;
// Written behind: fewer, larger writes, and a bound on what waits for them.
constexpr size_t kBehindBytes = 1 << 18;
constexpr size_t kMostInFlight = 4;

void WriteAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A return of zero counts as a failure, or the loop could spin without progress.
        if (written <= 0) throw WriteError(written < 0 ? std::strerror(errno) : "no space written");
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
}

}  // namespace

FdOutput::FdOutput(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }

void FdOutput::WriteBehind() {
    if (behind_) return;
    behind_ = std::make_unique<TaskThreads>(1);
    // Bytes already buffered stay in front. They number at most kBufferBytes, below kBehindBytes,
    // so the subtraction in Write cannot wrap.
    buffer_.reserve(kBehindBytes);
}

void FdOutput::Write(std::span<const uint8_t> bytes) {
    if (behind_) {
        while (!bytes.empty()) {
            // With 262000 bytes buffered and 1000 given, 144 fill the buffer to 262144, and 856
            // start the next.
            const size_t taken = std::min(kBehindBytes - buffer_.size(), bytes.size());
            buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(taken));
            bytes = bytes.subspan(taken);
            if (buffer_.size() == kBehindBytes) HandOff();
        }
        return;
    }
    // Older bytes go out first, so a large span written directly below keeps its place.
    if (buffer_.size() + bytes.size() > kBufferBytes) Flush();
    if (bytes.size() >= kBufferBytes) {
        WriteAll(fd_, bytes);
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FdOutput::Flush() {
    if (!behind_) {
        WriteAll(fd_, buffer_);
        buffer_.clear();
        return;
    }
    if (!buffer_.empty()) HandOff();
    while (!inFlight_.empty()) CollectOldest();
}

// The buffer goes to the task threads; the caller goes on in a spare one.
void FdOutput::HandOff() {
    while (inFlight_.size() >= kMostInFlight) CollectOldest();
    std::function<std::vector<uint8_t>()> write = [fd = fd_, data = std::move(buffer_)]() mutable {
        WriteAll(fd, data);
        data.clear();
        return std::move(data);
    };
    inFlight_.push_back(behind_->Run(std::move(write)));
    if (spare_.empty()) {
        buffer_ = {};
        buffer_.reserve(kBehindBytes);
    } else {
        buffer_ = std::move(spare_.back());
        spare_.pop_back();
    }
}

// A refused write is thrown here, in the caller's thread.
void FdOutput::CollectOldest() {
    std::future<std::vector<uint8_t>> oldest = std::move(inFlight_.front());
    // Removed before get(), which rethrows a failed write; a spent future must not stay in the
    // queue.
    inFlight_.pop_front();
    spare_.push_back(oldest.get());
}

}  // namespace cli
