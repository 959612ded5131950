// SPDX-License-Identifier: MIT
// How the library scales a length: length x by / over, rounded to the
// nearest. Every size and resolution a render or a region is drawn at comes
// from here, so the clients that ask jpm_render_size see the same numbers.
#pragma once

#include <algorithm>
#include <cstdint>

namespace libjpm {

constexpr uint64_t RoundedRatio(uint64_t length, uint64_t by, uint64_t over) {
    return (length * by + over / 2) / over;
}

// A side or a resolution scaled: at least 1, at most UINT32_MAX; 0 when
// `over` is.
constexpr uint32_t ScaledSide(uint64_t length, uint64_t by, uint64_t over) {
    if (over == 0) return 0;
    return static_cast<uint32_t>(std::clamp<uint64_t>(RoundedRatio(length, by, over), 1, UINT32_MAX));
}

}  // namespace libjpm
