// SPDX-License-Identifier: MIT
#include "WholeOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace cli {
namespace {

// Judges whether a file is complete by its structure, without decoding the picture. IsWholeOutput
// opens the path through ReadOnly, which closes the descriptor at the end of its scope, takes the
// size from fstat and hands both to the check for the format. The checks read a few bytes at known
// or computed offsets and test markers or promised lengths against the size. A read that fails or
// comes up short counts as not whole.
class ReadOnly {
public:
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; the kind of file is only
    // tested afterwards.
    explicit ReadOnly(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~ReadOnly() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
    int fd() const { return fd_; }

    // The bytes at `offset`, all of them, or false.
    bool Read(uint64_t offset, std::span<unsigned char> bytes) const {
        size_t held = 0;
        while (held < bytes.size()) {
            const ssize_t got = ::pread(fd_, bytes.data() + held, bytes.size() - held, off_t(offset + held));
            if (got < 0 && errno == EINTR) continue;
            // Zero means the file ended before the span was full.
            if (got <= 0) return false;
            held += size_t(got);
        }
        return true;
    }

private:
    int fd_;
};

bool IsWholePng(const ReadOnly& file, uint64_t size) {
    static constexpr unsigned char kHead[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                                'I', 'H', 'D', 'R'};
    static constexpr unsigned char kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::array<unsigned char, 16> head{};
    std::array<unsigned char, 12> end{};
    // At least 16 + 13 + 4 + 12 = 45 bytes; this also keeps the subtraction of the end chunk's
    // length below from wrapping.
    if (size < sizeof kHead + 13 + 4 + sizeof kEnd) return false;
    return file.Read(0, head) && std::memcmp(head.data(), kHead, sizeof kHead) == 0 &&
           file.Read(size - end.size(), end) && std::memcmp(end.data(), kEnd, sizeof kEnd) == 0;
}

bool IsWholeTiff(const ReadOnly& file, uint64_t size) {
    std::array<unsigned char, 8> head{};
    if (!file.Read(0, head)) return false;
    const bool little = head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0;
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42;
    if (!little && !big) return false;
    const auto number = [&](const unsigned char* at, int bytes) {
        uint64_t value = 0;
        // Follows the file's own byte order: the bytes 1, 2 read as 513 when little-endian and 258
        // when big-endian.
        for (int k = 0; k < bytes; ++k) value |= uint64_t(at[little ? k : bytes - 1 - k]) << (8 * k);
        return value;
    };
    const uint64_t directory = number(head.data() + 4, 4);
    std::array<unsigned char, 2> count{};
    // An offset under 8 would put the directory inside the header.
    if (directory < 8 || !file.Read(directory, count)) return false;
    // The entries and the next directory's offset.
    const uint64_t entries = number(count.data(), 2);
    // Ten entries at offset 8 need 8 + 2 + 120 + 4 = 134 bytes.
    return entries > 0 && directory + 2 + entries * 12 + 4 <= size;
}

// The header's numbers: width, height and, but for P4, the largest value.
bool IsWholePnm(const ReadOnly& file, uint64_t size) {
    std::array<unsigned char, 64> head{};
    // A small image can be shorter than the buffer, and Read fails unless it fills its span.
    const size_t got = size < head.size() ? size_t(size) : head.size();
    if (got < 3 || !file.Read(0, std::span(head).first(got))) return false;
    if (head[0] != 'P' || head[1] < '4' || head[1] > '6') return false;
    const int numbers = head[1] == '4' ? 2 : 3;
    uint64_t values[3] = {};
    size_t at = 2;
    for (int k = 0; k < numbers; ++k) {
        while (at < got && std::strchr(" \t\r\n", head[at])) ++at;
        const size_t start = at;
        // Nine digits at most keep each value below a thousand million, so the raster product
        // below fits in 64 bits.
        while (at < got && head[at] >= '0' && head[at] <= '9' && at - start < 9)
            values[k] = values[k] * 10 + (head[at++] - '0');
        if (at == start || at >= got) return false;
    }
    if (!std::strchr(" \t\r\n", head[at])) return false;
    // P4 packs eight pixels to a byte and pads each row: 10 by 3 pixels take 2 * 3 = 6 bytes.
    const uint64_t raster = head[1] == '4' ? (values[0] + 7) / 8 * values[1]
                                           : values[0] * values[1] * (head[1] == '6' ? 3 : 1) * (values[2] > 255 ? 2 : 1);
    // The 1 is the single whitespace byte between header and raster; bytes beyond the raster are
    // accepted.
    return values[0] > 0 && values[1] > 0 && at + 1 + raster <= size;
}

// A start-of-image marker first and an end-of-image marker last.
bool IsWholeJpeg(const ReadOnly& file, uint64_t size) {
    std::array<unsigned char, 2> head{}, tail{};
    return size >= 4 && file.Read(0, head) && file.Read(size - 2, tail) && head[0] == 0xFF && head[1] == 0xD8 &&
           tail[0] == 0xFF && tail[1] == 0xD9;
}

}  // namespace

bool IsWholeOutput(const std::string& path, ImageFormat format) {
    const ReadOnly file(path);
    struct stat status {};
    if (file.fd() < 0 || ::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const auto size = static_cast<uint64_t>(status.st_size);
    switch (format) {
        case ImageFormat::Png: return IsWholePng(file, size);
        case ImageFormat::Tiff: return IsWholeTiff(file, size);
        case ImageFormat::Pnm: return IsWholePnm(file, size);
        case ImageFormat::Jpeg: return IsWholeJpeg(file, size);
        default: return size > 0;
    }
}

}  // namespace cli
