// SPDX-License-Identifier: MIT
// Grey levels moved between precisions, rounded to the nearest level.
#pragma once

#include <cstdint>
#include <vector>

namespace toolkit::codecs {

// Level v of fromBits precision as the nearest level of toBits precision
// (both 1..16): round(v * (2^to - 1) / (2^from - 1)). v is clamped first.
inline uint32_t RescaleLevel(uint32_t v, int fromBits, int toBits) {
    const uint64_t fromMax = (1ull << fromBits) - 1;
    const uint64_t toMax = (1ull << toBits) - 1;
    if (v > fromMax) v = static_cast<uint32_t>(fromMax);
    return static_cast<uint32_t>((v * toMax * 2 + fromMax) / (fromMax * 2));
}

// Table of RescaleLevel for every level of fromBits, delivered at toBits <= 8.
inline std::vector<uint8_t> LevelTable(int fromBits, int toBits) {
    std::vector<uint8_t> table(size_t{1} << fromBits);
    for (uint32_t v = 0; v < table.size(); ++v)
        table[v] = static_cast<uint8_t>(RescaleLevel(v, fromBits, toBits));
    return table;
}

}  // namespace toolkit::codecs
