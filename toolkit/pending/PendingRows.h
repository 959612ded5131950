// SPDX-License-Identifier: MIT
// The rows a bitmap's storage starts from before anything has written it:
// made from elsewhere (a fill's colour, a resize's source, combines recorded
// onto it), written into the storage at its first use, or handed to an
// operation that only reads them and takes them band by band instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "HostRecords.h"

namespace toolkit::detail {

class PendingRows {
public:
    virtual ~PendingRows() = default;
    // Working floats WriteRows needs.
    virtual size_t ScratchFloats() const = 0;
    // Operations the rows are made with: each is redone for every read.
    virtual int32_t Steps() const { return 1; }
    // Rows [first, last) with their padding, `stride` bytes apart from out;
    // nothing is allocated. Scratch starts zeroed; a caller that passes the
    // same scratch again for later rows lets the rows reuse what it holds.
    virtual void WriteRows(int32_t first, int32_t last, uint8_t* out, size_t stride,
                           float* scratch) const = 0;
    // True when every pixel byte WriteRows makes is 255 (a white fill), its
    // padding zero: multiplying onto these rows gives the source's levels.
    virtual bool AllWhite() const { return false; }
    // True when every pixel byte of rows [first, last) is zero (a layer
    // masked out): adding those rows changes nothing. Cheaper than making them.
    virtual bool RowsAreZero(int32_t, int32_t) const { return false; }
    // True when WriteRowsCut can make the rows' first bytes only, for a
    // reader whose rows are shorter (a layer scaled a pixel wider than the page).
    virtual bool CutsRows() const { return false; }
    // Rows [first, last) as WriteRows makes them, cut to their first `values`
    // bytes, `stride` (at least values) apart, the bytes up to stride zeroed.
    virtual void WriteRowsCut(int32_t, int32_t, size_t, uint8_t*, size_t, float*) const {}
};

// A bitmap was given storage on this thread (HostBitmapAllocate): the first
// of the size SetRowsWanted named is the page those rows are of.
void NoteAllocated(const HostBitmap& bitmap);
// Rows [first, end) of the bitmap its reader keeps: all of them but for the
// page named by SetRowsWanted.
std::pair<int32_t, int32_t> KeptRows(const HostBitmap& bitmap);

}  // namespace toolkit::detail
