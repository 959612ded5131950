// SPDX-License-Identifier: MIT
// Buffered writes to a file descriptor the caller owns.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cli {

class FdOutput {
public:
    explicit FdOutput(int fd);
    // Throw WriteError when the descriptor refuses bytes.
    void Write(std::span<const uint8_t> bytes);
    void Flush();

private:
    void WriteThrough(std::span<const uint8_t> bytes);

    int fd_;
    std::vector<uint8_t> buffer_;
};

}  // namespace cli
