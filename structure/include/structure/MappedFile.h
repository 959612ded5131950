// SPDX-License-Identifier: MIT
// A whole file mapped read-only into memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace jpm::structure {

class MappedFile {
public:
    // Throws std::runtime_error with the reason when the file cannot be mapped.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
#if __cpp_lib_span
    std::span<const uint8_t> bytes() const { return {data_, size_}; }
#endif

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace jpm::structure
