// SPDX-License-Identifier: MIT
// A read-only TIFF held in memory: a small header and directory built here,
// followed by the caller's strip bytes, without copying them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace toolkit::codecs {

struct FaxStrip {
    uint32_t width;
    uint32_t height;
    uint16_t compression;  // a libtiff COMPRESSION_ value
    uint32_t t4Options;    // written only for CCITTFAX3
};

class MemoryTiff {
public:
    MemoryTiff(const FaxStrip& strip, std::span<const uint8_t> data);

    uint64_t Size() const { return header_.size() + data_.size(); }
    // Copies up to count bytes from offset; returns the count copied.
    size_t Read(uint64_t offset, void* buffer, size_t count) const;

private:
    std::vector<uint8_t> header_;
    std::span<const uint8_t> data_;
};

}  // namespace toolkit::codecs
