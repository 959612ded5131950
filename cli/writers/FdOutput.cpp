// SPDX-License-Identifier: MIT
#include "FdOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ImageWriter.h"

namespace cli {
namespace {
constexpr size_t kBufferBytes = 1 << 16;
}

FdOutput::FdOutput(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }

void FdOutput::Write(std::span<const uint8_t> bytes) {
    if (buffer_.size() + bytes.size() > kBufferBytes) Flush();
    if (bytes.size() >= kBufferBytes) {
        WriteThrough(bytes);
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FdOutput::Flush() {
    WriteThrough(buffer_);
    buffer_.clear();
}

void FdOutput::WriteThrough(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw WriteError(written < 0 ? std::strerror(errno) : "no space written");
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
}

}  // namespace cli
