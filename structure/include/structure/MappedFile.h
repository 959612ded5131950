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
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace jpm::structure
