// SPDX-License-Identifier: MIT
// HostBitmapAccess, HostBitmapGetRow, HostBitmapRelease.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "BitmapStorage.h"
#include "BitmapStore.h"
#include "HostServices.h"
#include "WorkPool.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

using namespace toolkit;
using namespace toolkit::detail;

namespace {

std::atomic<uint64_t> rowsMade{0};

// Rows of a bitmap nothing has written yet (a page whose layers are all
// recorded steps), read in order: made a batch at a time in bands on the
// pool, the next batch while the caller copies out the one before, so the
// bitmap itself is never written and its storage never made resident.
class RowStream {
public:
    // Small enough to stay in cache between the bands that make it and the
    // caller that copies it out, large enough to keep every core busy.
    static constexpr uint64_t kBatchBytes = uint64_t{1} << 20;

    // Only rows [first, end) are made; the others are read cleared.
    RowStream(const BitmapStorage* storage, std::shared_ptr<const PendingRows> rows, const HostBitmap& bitmap,
              int32_t first, int32_t end)
        : storage_(storage), rows_(std::move(rows)), first_(first), end_(end), stride_(bitmap.bytesPerLine) {
        batchRows_ = static_cast<int32_t>(std::clamp<uint64_t>(kBatchBytes / stride_, 1, uint64_t(end_ - first_)));
        if (first_ > 0 || end_ < bitmap.height) blank_.assign(stride_, 0);
        bands_ = BandsFor(uint64_t{stride_} * static_cast<uint64_t>(batchRows_), batchRows_, uint64_t{1} << 16);
        for (Batch& batch : batches_)
            batch.rows = std::make_unique_for_overwrite<uint8_t[]>(stride_ * static_cast<size_t>(batchRows_));
        scratch_ = std::make_unique_for_overwrite<float[]>(rows_->ScratchFloats() * static_cast<size_t>(bands_));
        zeroed_.assign(static_cast<size_t>(bands_), 0);
    }
    ~RowStream() { next_.reset(); }  // bands still making rows finish first

    bool Streams(const BitmapStorage* storage, const PendingRows* rows) const {
        return storage == storage_ && rows == rows_.get();
    }

    // Null when there was no memory to start making rows.
    const uint8_t* Row(int32_t row) {
        if (row < first_ || row >= end_) return blank_.data();
        if (!Holds(batches_[0], row) && !Take(row)) return nullptr;
        return batches_[0].rows.get() + static_cast<size_t>(row - batches_[0].first) * stride_;
    }

private:
    struct Batch {
        std::unique_ptr<uint8_t[]> rows;
        int32_t first = 0;
        int32_t count = 0;
    };

    static bool Holds(const Batch& batch, int32_t row) {
        return row >= batch.first && row < batch.first + batch.count;
    }

    // Makes the batch that holds row the current one, and starts the one after.
    bool Take(int32_t row) {
        if (next_) next_->Wait();
        next_.reset();
        if (Holds(batches_[1], row)) {
            std::swap(batches_[0], batches_[1]);
        } else {
            // The rows' scratch carries state from one band to the rows
            // after it; rows before those made last start from nothing.
            if (row < batches_[0].first + batches_[0].count)
                std::fill(zeroed_.begin(), zeroed_.end(), 0);
            batches_[1].count = 0;
            if (!MakeNow(batches_[0], row)) return false;
        }
        const int32_t after = batches_[0].first + batches_[0].count;
        if (after < end_) next_ = Start(batches_[1], after);
        return true;
    }

    // Band `band` of the batch of `count` rows from `first`.
    std::function<void(int32_t)> BandsOf(Batch& batch, int32_t first) {
        batch.first = first;
        batch.count = std::min(batchRows_, end_ - first);
        rowsMade.fetch_add(static_cast<uint64_t>(batch.count), std::memory_order_relaxed);
        const size_t floats = rows_->ScratchFloats();
        const int32_t count = batch.count;
        uint8_t* out = batch.rows.get();
        return [=, this](int32_t band) {
            const auto [y0, y1] = RowsOfBand(count, band, bands_);
            if (y0 >= y1) return;
            float* scratch = scratch_.get() + floats * static_cast<size_t>(band);
            // Each band clears its own floats before its first rows, on its
            // own thread: a page's are megabytes the caller would clear alone.
            if (!zeroed_[static_cast<size_t>(band)]) {
                std::fill_n(scratch, floats, 0.0f);
                zeroed_[static_cast<size_t>(band)] = 1;
            }
            rows_->WriteRows(first + y0, first + y1, out + static_cast<size_t>(y0) * stride_, stride_, scratch);
        };
    }

    // The batch asked for now, made by the caller with the pool's help: a
    // page of one batch then wakes no worker only to wait for it. False
    // when there was no memory to make it.
    bool MakeNow(Batch& batch, int32_t first) {
        try {
            ForEachBand(bands_, BandsOf(batch, first));
            return true;
        } catch (const std::bad_alloc&) {
            batch.count = 0;
            return false;
        }
    }

    std::unique_ptr<StartedBands> Start(Batch& batch, int32_t first) {
        std::unique_ptr<StartedBands> started;
        try {
            started = StartBands(bands_, BandsOf(batch, first));
        } catch (const std::bad_alloc&) {
            started = nullptr;
        }
        if (!started) batch.count = 0;
        return started;
    }

    const BitmapStorage* storage_;
    std::shared_ptr<const PendingRows> rows_;
    int32_t first_;
    int32_t end_;
    size_t stride_;
    int32_t batchRows_ = 1;
    int32_t bands_ = 1;
    Batch batches_[2];  // the current batch, and the next being made
    std::unique_ptr<float[]> scratch_;  // each band's floats, cleared by the band
    std::vector<uint8_t> zeroed_;        // per band: its floats are cleared
    std::vector<uint8_t> blank_;  // the rows not made
    std::unique_ptr<StartedBands> next_;
};

thread_local RowsWanted wanted;
thread_local const BitmapStorage* wantedPage = nullptr;

// Rows are delivered by one thread at a time per bitmap; each thread keeps
// the stream of the bitmap it reads last.
thread_local std::unique_ptr<RowStream> stream;

// The stream of a bitmap whose storage is still to be made from these rows;
// null when there is no memory for one (its storage is made then).
RowStream* StreamOf(const HostBitmap& bitmap, std::shared_ptr<const PendingRows> rows) {
    const BitmapStorage* storage = StorageOf(bitmap);
    if (stream && stream->Streams(storage, rows.get())) return stream.get();
    try {
        const auto [first, end] = KeptRows(bitmap);
        stream = std::make_unique<RowStream>(storage, std::move(rows), bitmap, first, end);
    } catch (const std::bad_alloc&) {
        stream.reset();
    }
    return stream.get();
}

}  // namespace

extern "C" StatusCode HostBitmapAccess(HostBitmap* bitmap, int32_t mode) {
    // A bitmap still to be made from its rows is checked without making it.
    int32_t status = bitmap != nullptr && PendingRowsOf(*bitmap) ? kSuccess : CheckUsable(bitmap);
    if (status != kSuccess) return status;
    if (mode != 0) return kBadArgument;
    BitmapState state = StateOf(*bitmap);
    if (state.rowAccess) return kRowAccess;
    if (BitmapOpFaults()) return kFaultInjected;
    state.rowAccess = 1;
    SetState(*bitmap, state);
    return kSuccess;
}

extern "C" int32_t HostBitmapGetRow(HostBitmap* bitmap, void* buffer, int32_t row,
                                    uint32_t byteCount) {
    std::shared_ptr<const PendingRows> pending = bitmap != nullptr ? PendingRowsOf(*bitmap) : nullptr;
    int32_t status = pending ? kSuccess : CheckUsable(bitmap);
    if (status != kSuccess) return status;
    if (!StateOf(*bitmap).rowAccess) return kRowAccess;
    if (buffer == nullptr || byteCount < bitmap->bytesPerLine) return kBadArgument;
    if (row < 0 || row >= bitmap->height) return kOutOfBounds;
    if (BitmapOpFaults()) return kFaultInjected;
    RowStream* rows = pending ? StreamOf(*bitmap, std::move(pending)) : nullptr;
    const uint8_t* from = rows ? rows->Row(row) : Pixels(*bitmap);
    if (from == nullptr) return kNoMemory;
    if (!rows) from += static_cast<size_t>(row) * bitmap->bytesPerLine;
    std::memcpy(buffer, from, bitmap->bytesPerLine);
    return kSuccess;
}

extern "C" StatusCode HostBitmapRelease(HostBitmap* bitmap, int32_t, int32_t) {
    const std::shared_ptr<const PendingRows> pending = bitmap != nullptr ? PendingRowsOf(*bitmap) : nullptr;
    int32_t status = pending ? kSuccess : CheckUsable(bitmap);
    if (status != kSuccess) return status;
    BitmapState state = StateOf(*bitmap);
    if (!state.rowAccess) return kRowAccess;
    state.rowAccess = 0;
    SetState(*bitmap, state);
    if (stream && stream->Streams(StorageOf(*bitmap), pending.get())) stream.reset();
    return kSuccess;
}

void toolkit::SetRowsWanted(RowsWanted rows) {
    wanted = rows;
    wantedPage = nullptr;
}

void toolkit::ClearRowsWanted() {
    wanted = {};
    wantedPage = nullptr;
}

void toolkit::detail::NoteAllocated(const HostBitmap& bitmap) {
    if (wantedPage == nullptr && wanted.first < wanted.end && bitmap.width == wanted.width &&
        bitmap.height == wanted.height)
        wantedPage = StorageOf(bitmap);
}

std::pair<int32_t, int32_t> toolkit::detail::KeptRows(const HostBitmap& bitmap) {
    if (wantedPage == nullptr || StorageOf(bitmap) != wantedPage || bitmap.height < 1) return {0, bitmap.height};
    return {std::clamp(wanted.first, 0, bitmap.height - 1), std::clamp(wanted.end, 1, bitmap.height)};
}

uint64_t toolkit::RowsMadeForReaders() { return rowsMade.load(std::memory_order_relaxed); }
