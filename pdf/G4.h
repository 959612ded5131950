// SPDX-License-Identifier: MIT
// Bilevel rows coded as CCITT Group 4 (T.6) in memory through libtiff.
#pragma once

#include <cstdint>
#include <vector>

namespace jpm::pdf {

// bits: packed rows of (width + 7) / 8 bytes, a set bit black. Throws
// std::runtime_error when libtiff refuses.
std::vector<uint8_t> EncodeG4(const std::vector<uint8_t>& bits, uint32_t width, uint32_t height);

}  // namespace jpm::pdf
