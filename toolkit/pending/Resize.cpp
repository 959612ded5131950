// SPDX-License-Identifier: MIT
// HostBitmapResize: separable area averaging / bilinear for 8 and 24 bits,
// nearest neighbour on packed bits for 1 bit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "BitmapStorage.h"
#include "BitmapStore.h"
#include "BlockLoop.h"
#include "HostServices.h"
#include "ScratchBitmap.h"
#include "WorkPool.h"
#include "toolkit/Status.h"

namespace {

using namespace toolkit;
using namespace toolkit::detail;

// For each output position along one axis: the first source index, how many
// follow, and their weights (summing to 1) from offset in the weights table.
struct AxisWeights {
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    std::vector<uint32_t> offset;
    std::vector<float> weights;
};

// Shrinking: output i covers source [i*from, (i+1)*from) in units of 1/to
// source pixels, and each source pixel weighs by its share of that span.
void AreaWeights(int64_t from, int64_t to, AxisWeights& axis) {
    for (int64_t i = 0; i < to; ++i) {
        int64_t start = i * from, end = (i + 1) * from;
        int64_t j0 = start / to, j1 = (end + to - 1) / to;
        axis.first.push_back(static_cast<int32_t>(j0));
        axis.count.push_back(static_cast<int32_t>(j1 - j0));
        axis.offset.push_back(static_cast<uint32_t>(axis.weights.size()));
        for (int64_t j = j0; j < j1; ++j) {
            int64_t overlap = std::min(end, (j + 1) * to) - std::max(start, j * to);
            axis.weights.push_back(static_cast<float>(static_cast<double>(overlap) / from));
        }
    }
}

// Enlarging (or keeping the size): linear interpolation between the two
// nearest source centres, clamped at the edges.
void BilinearWeights(int64_t from, int64_t to, AxisWeights& axis) {
    for (int64_t i = 0; i < to; ++i) {
        double position = (static_cast<double>(i) + 0.5) * static_cast<double>(from) / to - 0.5;
        position = std::clamp(position, 0.0, static_cast<double>(from - 1));
        auto j0 = static_cast<int64_t>(position);
        double fraction = position - static_cast<double>(j0);
        axis.first.push_back(static_cast<int32_t>(j0));
        axis.offset.push_back(static_cast<uint32_t>(axis.weights.size()));
        if (fraction > 0 && j0 + 1 < from) {
            axis.count.push_back(2);
            axis.weights.push_back(static_cast<float>(1 - fraction));
            axis.weights.push_back(static_cast<float>(fraction));
        } else {
            axis.count.push_back(1);
            axis.weights.push_back(1.0f);
        }
    }
}

AxisWeights WeightsFor(int32_t from, int32_t to) {
    AxisWeights axis;
    axis.first.reserve(static_cast<size_t>(to));
    axis.count.reserve(static_cast<size_t>(to));
    axis.offset.reserve(static_cast<size_t>(to));
    if (to < from)
        AreaWeights(from, to, axis);
    else
        BilinearWeights(from, to, axis);
    return axis;
}

template <int Channels>
void ResampleRow(const uint8_t* source, const AxisWeights& axis, float* out, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        const float* w = axis.weights.data() + axis.offset[x];
        const uint8_t* p = source + static_cast<size_t>(axis.first[x]) * Channels;
        std::array<float, Channels> sum{};
        for (int32_t k = 0; k < axis.count[x]; ++k)
            for (int c = 0; c < Channels; ++c) sum[c] += w[k] * p[k * Channels + c];
        for (int c = 0; c < Channels; ++c) out[x * Channels + c] = sum[c];
    }
}

// Enlarging takes at most two source pixels per output pixel: stored as a
// fixed pair (a missing second one weighs 0 on the first's index), the row
// loop runs without the inner loop and its bounds.
struct TwoTaps {
    uint32_t first, second;
    float firstWeight, secondWeight;
};

std::vector<TwoTaps> TwoTapsOf(const AxisWeights& axis) {
    std::vector<TwoTaps> taps;
    if (std::any_of(axis.count.begin(), axis.count.end(), [](int32_t n) { return n > 2; }))
        return taps;
    taps.reserve(axis.count.size());
    for (size_t x = 0; x < axis.count.size(); ++x) {
        const float* w = axis.weights.data() + axis.offset[x];
        auto first = static_cast<uint32_t>(axis.first[x]);
        bool two = axis.count[x] == 2;
        taps.push_back({first, two ? first + 1 : first, w[0], two ? w[1] : 0.0f});
    }
    return taps;
}

// The same sums as ResampleRow, in the same order, so results are identical.
// levels holds the source row as floats and one more; colour pixels are
// blended as four lanes, the fourth spilling into the next pixel (or the
// one float after the row, which out must also have).
template <int Channels>
void ResampleRowTwoTaps(const uint8_t* __restrict source, size_t sourceValues, const TwoTaps* taps,
                        float* __restrict levels, float* __restrict out, size_t width) {
    ForEachBlocked(sourceValues, [&](size_t i) { levels[i] = source[i]; });
    levels[sourceValues] = 0.0f;
    if constexpr (Channels == 3) {
        using Floats4 = float __attribute__((vector_size(16)));
        for (size_t x = 0; x < width; ++x) {
            const TwoTaps& t = taps[x];
            Floats4 a, b;
            std::memcpy(&a, levels + size_t{t.first} * 3, sizeof a);
            std::memcpy(&b, levels + size_t{t.second} * 3, sizeof b);
            const Floats4 blend = t.firstWeight * a + t.secondWeight * b;
            std::memcpy(out + x * 3, &blend, sizeof blend);
        }
    } else {
        for (size_t x = 0; x < width; ++x) {
            const TwoTaps& t = taps[x];
            out[x] = t.firstWeight * levels[t.first] + t.secondWeight * levels[t.second];
        }
    }
}

// Horizontally resampled source rows; two slots are enough because the rows
// each output row needs move forward and overlap the previous ones by at most one.
// The slots live in the caller's scratch with the rows they hold (kept as row
// + 1, so zeroed scratch holds none): successive bands of one caller go on
// from the rows the last one left.
template <int Channels>
class RowCache {
public:
    static constexpr size_t kHeaderFloats = 4;
    // Each slot and the source row as floats have a float to spare.
    static size_t Floats(size_t width, size_t sourceWidth) {
        return kHeaderFloats + 2 * (width * Channels + 4) + sourceWidth * Channels + 4;
    }

    RowCache(RowsOf source, size_t sourceWidth, const AxisWeights& columns,
             const std::vector<TwoTaps>& taps, size_t width, float* scratch)
        : source_(source), sourceValues_(sourceWidth * Channels), columns_(columns), taps_(taps),
          width_(width), header_(scratch),
          slots_{scratch + kHeaderFloats, scratch + kHeaderFloats + width * Channels + 4},
          levels_(scratch + kHeaderFloats + 2 * (width * Channels + 4)) {}

    const float* RowAt(int32_t y) {
        for (int slot = 0; slot < 2; ++slot)
            if (Held(slot) == y + 1) return slots_[slot];
        const int slot = Held(2) & 1;
        Hold(2, slot ^ 1);
        Hold(slot, y + 1);
        if (taps_.empty())
            ResampleRow<Channels>(source_[y], columns_, slots_[slot], width_);
        else
            ResampleRowTwoTaps<Channels>(source_[y], sourceValues_, taps_.data(), levels_,
                                         slots_[slot], width_);
        return slots_[slot];
    }

private:
    int32_t Held(int index) const {
        int32_t value;
        std::memcpy(&value, header_ + index, sizeof value);
        return value;
    }
    void Hold(int index, int32_t value) { std::memcpy(header_ + index, &value, sizeof value); }

    RowsOf source_;
    size_t sourceValues_;
    const AxisWeights& columns_;
    const std::vector<TwoTaps>& taps_;
    size_t width_;
    float* header_;  // rows + 1 held by the two slots, then the next slot to fill
    std::array<float*, 2> slots_;
    float* levels_;  // the source row being resampled, as floats
};

inline uint8_t ToLevel(float value) { return static_cast<uint8_t>(std::min(255.0f, value + 0.5f)); }

// Most output rows of an enlargement are two rows blended: on cores that
// have it, in AVX2's eight lanes (multiplies and adds kept apart, so the
// results are the same).
JPM_ALSO_AVX2 void BlendRows(const float* __restrict a, const float* __restrict b, float wa,
                             float wb, uint8_t* __restrict row, size_t values) {
    ForEachBlocked(values, [&](size_t i) { row[i] = ToLevel(wa * a[i] + wb * b[i]); });
}

// Levels resampled from one size to another, any band of output rows at a time.
template <int Channels>
class Resampling {
public:
    Resampling(int32_t fromWidth, int32_t fromHeight, int32_t toWidth, int32_t toHeight)
        : columns_(WeightsFor(fromWidth, toWidth)), rows_(WeightsFor(fromHeight, toHeight)),
          taps_(TwoTapsOf(columns_)), width_(static_cast<size_t>(toWidth)),
          sourceWidth_(static_cast<size_t>(fromWidth)), height_(toHeight),
          sums_(std::any_of(rows_.count.begin(), rows_.count.end(), [](int32_t n) { return n > 2; })) {}

    // The row cache, and a sum row when output rows take more than two source rows.
    size_t ScratchFloats() const {
        return RowCache<Channels>::Floats(width_, sourceWidth_) + (sums_ ? width_ * Channels : 0);
    }

    // Output rows [y0, y1) from the source rows, the first at out; one or two
    // source rows (enlarging) are blended straight into the output, more
    // (shrinking) are summed first. The rows' padding is zeroed.
    // Rows may be cut to their first `cut` values, for a shorter reader.
    void Band(RowsOf source, int32_t y0, int32_t y1, uint8_t* out, size_t stride, float* scratch,
              size_t cut = SIZE_MAX) const {
        const size_t values = std::min(width_ * Channels, cut);
        RowCache<Channels> cache(source, sourceWidth_, columns_, taps_, width_, scratch);
        float* __restrict total = scratch + RowCache<Channels>::Floats(width_, sourceWidth_);
        for (int32_t y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
            const float* w = rows_.weights.data() + rows_.offset[y];
            uint8_t* __restrict row = out + static_cast<size_t>(y - y0) * stride;
            std::memset(row + values, 0, stride - values);
            if (rows_.count[y] == 1) {
                const float* __restrict a = cache.RowAt(rows_.first[y]);
                float wa = w[0];
                ForEachBlocked(values, [&](size_t i) { row[i] = ToLevel(wa * a[i]); });
                continue;
            }
            if (rows_.count[y] == 2) {
                const float* __restrict a = cache.RowAt(rows_.first[y]);
                const float* __restrict b = cache.RowAt(rows_.first[y] + 1);
                float wa = w[0], wb = w[1];
                BlendRows(a, b, wa, wb, row, values);
                continue;
            }
            std::fill(total, total + values, 0.0f);
            for (int32_t k = 0; k < rows_.count[y]; ++k) {
                const float* __restrict from = cache.RowAt(rows_.first[y] + k);
                float weight = w[k];
                ForEachBlocked(values, [&](size_t i) { total[i] += weight * from[i]; });
            }
            ForEachBlocked(values, [&](size_t i) { row[i] = ToLevel(total[i]); });
        }
    }

private:
    AxisWeights columns_;
    AxisWeights rows_;
    std::vector<TwoTaps> taps_;
    size_t width_;
    size_t sourceWidth_;
    int32_t height_;
    bool sums_;  // shrinking: some output rows are sums of more than two
};

template <int Channels>
void ResampleLevels(const HostBitmap& source, HostBitmap& target) {
    const Resampling<Channels> resampling(source.width, source.height, target.width, target.height);
    const auto values = static_cast<uint64_t>(target.width) * Channels;
    // Small images stay on the calling thread, where handing out bands would
    // cost more than it saves.
    int32_t bands = BandsFor(values * static_cast<uint64_t>(target.height), target.height,
                             uint64_t{1} << 20);
    std::vector<float> scratch(resampling.ScratchFloats() * static_cast<size_t>(bands));
    const RowsOf from(source), to(target);
    ForEachBand(bands, [&](int32_t index) {
        int32_t y0 = static_cast<int32_t>(int64_t{target.height} * index / bands);
        int32_t y1 = static_cast<int32_t>(int64_t{target.height} * (index + 1) / bands);
        resampling.Band(from, y0, y1, to[y0], to.stride,
                        scratch.data() + resampling.ScratchFloats() * static_cast<size_t>(index));
    });
}

// A resize whose result is made when it is first used, from the source it
// keeps; an operation that only reads it (a combine onto the page) takes its
// rows band by band instead, and the page-sized copy is never written.
template <int Channels>
class ResampledRows final : public PendingRows {
public:
    ResampledRows(const HostBitmap& source, int32_t width, int32_t height)
        : sourceStride_(source.bytesPerLine),
          resampling_(source.width, source.height, width, height) {}

    // Takes the source's block once nothing can fail any more.
    void KeepSource(std::unique_ptr<uint8_t[]> block) { source_ = std::move(block); }

    size_t ScratchFloats() const override { return resampling_.ScratchFloats(); }
    void WriteRows(int32_t first, int32_t last, uint8_t* out, size_t stride,
                   float* scratch) const override {
        resampling_.Band(RowsOf(source_.get(), sourceStride_), first, last, out, stride, scratch);
    }
    bool CutsRows() const override { return true; }
    void WriteRowsCut(int32_t first, int32_t last, size_t values, uint8_t* out, size_t stride,
                      float* scratch) const override {
        resampling_.Band(RowsOf(source_.get(), sourceStride_), first, last, out, stride, scratch, values);
    }

private:
    std::unique_ptr<uint8_t[]> source_;
    size_t sourceStride_;
    Resampling<Channels> resampling_;
};

template <int Channels>
std::shared_ptr<PendingRows> PendingResample(const HostBitmap& source, int32_t width, int32_t height) {
    return std::make_shared<ResampledRows<Channels>>(source, width, height);
}

// Source index of each output position for nearest neighbour: the source
// pixel under the output pixel's centre.
std::vector<int32_t> NearestMap(int64_t from, int64_t to) {
    std::vector<int32_t> map(static_cast<size_t>(to));
    for (int64_t i = 0; i < to; ++i) map[static_cast<size_t>(i)] = static_cast<int32_t>((2 * i + 1) * from / (2 * to));
    return map;
}

void ResampleBits(const HostBitmap& source, HostBitmap& target) {
    std::vector<int32_t> columns = NearestMap(source.width, target.width);
    std::vector<int32_t> rows = NearestMap(source.height, target.height);
    auto width = static_cast<size_t>(target.width);
    const RowsOf in(source), out(target);
    for (int32_t y = 0; y < target.height; ++y) {
        uint8_t* outRow = out[y];
        if (y > 0 && rows[y] == rows[y - 1]) {
            std::memcpy(outRow, out[y - 1], target.bytesPerLine);
            continue;
        }
        const uint8_t* inRow = in[rows[y]];
        unsigned byte = 0;
        for (size_t x = 0; x < width; ++x) {
            int32_t sx = columns[x];
            byte = (byte << 1) | ((inRow[sx >> 3] >> (7 - (sx & 7))) & 1u);
            if ((x & 7) == 7) {
                outRow[x >> 3] = static_cast<uint8_t>(byte);
                byte = 0;
            }
        }
        if (width & 7) outRow[width >> 3] = static_cast<uint8_t>(byte << (8 - (width & 7)));
    }
}


}  // namespace

extern "C" StatusCode HostBitmapResize(HostBitmap* bitmap, int32_t width, int32_t height,
                                       int32_t mode) {
    // Rows not written yet stay so when the size stays.
    const bool made = bitmap != nullptr && PendingRowsOf(*bitmap) != nullptr;
    int32_t status = made ? kSuccess : CheckUsable(bitmap);
    if (status != kSuccess) return status;
    if (mode != 0) return kBadArgument;
    if (width < 1 || height < 1) return kBadArgument;
    if (BitmapOpFaults()) return kFaultInjected;
    // Every filter samples a bitmap of the same size onto itself, and a mask at
    // ratio 1/1 is the commonest resize there is: nothing to copy.
    if (width == bitmap->width && height == bitmap->height) {
        if (bitmap->bitsPerPixel == 1) ClearTailBits(*bitmap);
        return kSuccess;
    }
    if (made && (status = CheckUsable(bitmap)) != kSuccess) return status;
    ScratchBitmap scratch;
    const auto depth = static_cast<int32_t>(bitmap->bitsPerPixel);
    if (depth == 1) {
        // Packed bits leave the padding to the clearing.
        status = CreateBitmap(scratch.record, width, height, depth, Contents::Cleared);
        if (status != kSuccess) return status;
        ResampleBits(*bitmap, scratch.record);
    } else {
        status = CreateBitmap(scratch.record, width, height, depth, Contents::Deferred);
        if (status != kSuccess) return status;
        std::shared_ptr<PendingRows> rows;
        try {
            rows = depth == 24 ? PendingResample<3>(*bitmap, width, height)
                               : PendingResample<1>(*bitmap, width, height);
        } catch (const std::bad_alloc&) {
            return kNoMemory;
        }
        // Nothing below allocates: the source's block moves into the rows,
        // and the bitmap takes the new storage in its place.
        std::unique_ptr<uint8_t[]> source = DetachBlock(*bitmap);
        if (depth == 24)
            static_cast<ResampledRows<3>&>(*rows).KeepSource(std::move(source));
        else
            static_cast<ResampledRows<1>&>(*rows).KeepSource(std::move(source));
        StartFromRows(scratch.record, std::move(rows));
    }
    scratch.record.recordSize = bitmap->recordSize;
    AdoptStorage(*bitmap, scratch.record);
    return kSuccess;
}
