// SPDX-License-Identifier: MIT
#include "InputProblem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace libjpm {
namespace {

constexpr unsigned char kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

uint32_t BigEndian(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Whether the file-type box starting at `box` (of `size` bytes read) names
// the JPM brand, first or among the compatible ones.
bool NamesJpmBrand(const unsigned char* box, size_t size) {
    const size_t listed = std::min<size_t>(BigEndian(box), size);
    for (size_t at = 8; at + 4 <= listed; at += at == 8 ? 8 : 4)
        if (std::memcmp(box + at, "jpm ", 4) == 0) return true;
    return false;
}

// "cannot open file: no such file", and so for every reason the system gives.
Error CannotOpen(int error) {
    const char* why = error == ENOENT || error == ENOTDIR ? "no such file"
                      : error == EACCES                   ? "permission denied"
                      : error == EISDIR                   ? "a folder, not a file"
                                                          : std::strerror(error);
    return Error{JPM_ERR_CANNOT_OPEN, StatusWords(JPM_ERR_CANNOT_OPEN) + ": " + why};
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<Error> InputProblem(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0) return CannotOpen(errno);
    if (S_ISDIR(status.st_mode)) return CannotOpen(EISDIR);
    // A pipe or device is read as it comes, by the reader itself.
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    const Descriptor file{::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return CannotOpen(errno);
    // The signature box, the file-type box's header and a short brand list.
    std::array<unsigned char, 12 + 8 + 8 + 4 * 32> bytes{};
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read = ::read(file.fd, bytes.data() + got, bytes.size() - got);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return CannotOpen(errno);
        if (read == 0) break;
        got += static_cast<size_t>(read);
    }
    if (got < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) {
        // A bare codestream is a JPEG 2000 image too.
        if (got >= 4 && bytes[0] == 0xFF && bytes[1] == 0x4F && bytes[2] == 0xFF && bytes[3] == 0x51)
            return ErrorFor(JPM_ERR_JPEG2000_IMAGE);
        return ErrorFor(JPM_ERR_NOT_JPM);
    }
    const unsigned char* fileType = bytes.data() + sizeof kSignature;
    if (got < sizeof kSignature + 8) return ErrorFor(JPM_ERR_TRUNCATED);
    if (std::memcmp(fileType + 4, "ftyp", 4) != 0 || BigEndian(fileType) < 16) return ErrorFor(JPM_ERR_NOT_JPM);
    if (got < sizeof kSignature + 16) return ErrorFor(JPM_ERR_TRUNCATED);
    if (!NamesJpmBrand(fileType, got - sizeof kSignature)) return ErrorFor(JPM_ERR_JPEG2000_IMAGE);
    return std::nullopt;
}

}  // namespace libjpm
