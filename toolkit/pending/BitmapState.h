// SPDX-License-Identifier: MIT
// What the toolkit keeps in a HostBitmap's private bytes: which storage slot
// the record's storage is in, and the slot's generation when it was given
// out, so that a copied or stale record is told from the live one without a
// lookup under a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "HostRecords.h"

namespace toolkit::detail {

struct BitmapState {
    uint64_t magic;       // kStateMagic while the record was set up by the toolkit
    uint64_t generation;  // of the slot, when its storage was given to the record
    uint32_t slot;        // where the storage is registered (BitmapStorage.h)
    uint32_t rowAccess;   // 1 between HostBitmapAccess and HostBitmapRelease
};
inline constexpr uint64_t kStateMagic = 0x4a504d4249544d50ull;
static_assert(sizeof(BitmapState) <= sizeof(HostBitmap::hostPrivate));

inline BitmapState StateOf(const HostBitmap& bitmap) {
    BitmapState state;
    std::memcpy(&state, bitmap.hostPrivate, sizeof state);
    return state;
}

// One field of the state, read on its own: copying the whole state to the
// stack and reading a field back stalls store forwarding on hot paths.
template <typename Field>
inline Field StateField(const HostBitmap& bitmap, size_t offset) {
    Field field;
    std::memcpy(&field, bitmap.hostPrivate + offset, sizeof field);
    return field;
}

inline void SetState(HostBitmap& bitmap, const BitmapState& state) {
    std::memcpy(bitmap.hostPrivate, &state, sizeof state);
}

inline void ClearState(HostBitmap& bitmap) {
    std::memset(bitmap.hostPrivate, 0, sizeof bitmap.hostPrivate);
}

}  // namespace toolkit::detail
