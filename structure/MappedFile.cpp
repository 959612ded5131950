// SPDX-License-Identifier: MIT
#include "structure/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace jpm::structure {

// Maps a regular file read-only for the life of the object; the mapping outlasts the descriptor,
// and a failure throws with nothing left open.
MappedFile::MappedFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::string("cannot open: ") + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw std::runtime_error("not a regular file");
    }
    size_ = size_t(status.st_size);
    // mmap refuses a length of 0, so an empty file is left unmapped.
    if (size_ > 0) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            throw std::runtime_error(std::string("cannot map: ") + std::strerror(error));
        }
        data_ = static_cast<const uint8_t*>(mapped);
    }
    ::close(fd);
}

// Unmaps only what was mapped; an empty file has nothing to give back.
MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

}  // namespace jpm::structure
