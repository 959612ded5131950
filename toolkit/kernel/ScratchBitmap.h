// SPDX-License-Identifier: MIT
// A bitmap record that an operation builds its result in; whatever it still
// holds when it goes out of scope is released, so every failure path is clean.
#pragma once

#include "BitmapStore.h"

namespace toolkit::detail {

struct ScratchBitmap {
    HostBitmap record{};
    ScratchBitmap() = default;
    ScratchBitmap(const ScratchBitmap&) = delete;
    ScratchBitmap& operator=(const ScratchBitmap&) = delete;
    ~ScratchBitmap() { ReleaseBitmap(record); }
};

}  // namespace toolkit::detail
