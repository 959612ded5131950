// SPDX-License-Identifier: MIT
#include "Jpeg2000Samples.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "BitmapStore.h"
#include "Levels.h"
#include "RowPadding.h"
#include "WorkPool.h"

namespace toolkit::codecs {
namespace {

constexpr int kMaxPrecision = 16;

bool ComponentUsable(const grk_image_comp& c) {
    return c.data && c.w > 0 && c.h > 0 && c.stride >= c.w && c.dx > 0 && c.dy > 0 &&
           c.prec >= 1 && c.prec <= kMaxPrecision;
}

// Sub-sampled components are upsampled by repeating samples: output column
// x of the image takes sample floor((x0 + x) / dx) - comp.x0.
uint32_t SampleIndex(uint32_t origin, uint32_t at, uint32_t step, uint32_t first, uint32_t count) {
    const int64_t index = int64_t{(origin + at) / step} - int64_t{first};
    return static_cast<uint32_t>(std::clamp<int64_t>(index, 0, count - 1));
}

ComponentMap MapComponent(const grk_image& image, const grk_image_comp& c, uint32_t width,
                          int deliveredBits) {
    ComponentMap map{&c, std::vector<uint32_t>(width), LevelTable(c.prec, deliveredBits),
                     c.sgnd ? (1 << (c.prec - 1)) : 0, false, false};
    bool identity = true;
    for (uint32_t x = 0; x < width; ++x) {
        map.columnOf[x] = SampleIndex(image.x0, x, c.dx, c.x0, c.w);
        identity = identity && map.columnOf[x] == x;
    }
    map.sameColumns = identity;
    map.direct = identity && c.prec == 8 && !c.sgnd && deliveredBits == 8;
    return map;
}

uint8_t Level(const ComponentMap& map, const int32_t* sampleRow, uint32_t x) {
    const int32_t v = sampleRow[map.columnOf[x]] + map.offset;
    const int32_t top = static_cast<int32_t>(map.levels.size()) - 1;
    return map.levels[static_cast<size_t>(std::clamp(v, 0, top))];
}

inline uint8_t Clamped(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

const int32_t* SampleRow(const grk_image& image, const grk_image_comp& c, int32_t y) {
    const uint32_t sy = SampleIndex(image.y0, static_cast<uint32_t>(y), c.dy, c.y0, c.h);
    return c.data + size_t{sy} * c.stride;
}

// Unsigned 8-bit components at full resolution, the usual case: each sample
// is its own level, clamped against a decoder that overshoots.
void WriteDirectRow(const grk_image& image, std::span<const ComponentMap> maps, int32_t y,
                    uint8_t* __restrict row, uint32_t width) {
    if (maps.size() == 3) {
        const int32_t* __restrict r = SampleRow(image, *maps[0].comp, y);
        const int32_t* __restrict g = SampleRow(image, *maps[1].comp, y);
        const int32_t* __restrict b = SampleRow(image, *maps[2].comp, y);
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = Clamped(r[x]);
            row[3 * x + 1] = Clamped(g[x]);
            row[3 * x + 2] = Clamped(b[x]);
        }
        return;
    }
    const int32_t* __restrict v = SampleRow(image, *maps[0].comp, y);
    for (uint32_t x = 0; x < width; ++x) row[x] = Clamped(v[x]);
}

void WriteMappedRow(const grk_image& image, std::span<const ComponentMap> maps, int32_t y,
                    uint8_t* row, uint32_t width) {
    const size_t channels = maps.size();
    for (size_t ch = 0; ch < channels; ++ch) {
        const ComponentMap& map = maps[ch];
        const int32_t* samples = SampleRow(image, *map.comp, y);
        if (!map.sameColumns) {
            for (uint32_t x = 0; x < width; ++x) row[x * channels + ch] = Level(map, samples, x);
            continue;
        }
        const int32_t top = static_cast<int32_t>(map.levels.size()) - 1;
        const uint8_t* levels = map.levels.data();
        for (uint32_t x = 0; x < width; ++x)
            row[x * channels + ch] = levels[std::clamp(samples[x] + map.offset, 0, top)];
    }
}

}  // namespace

std::optional<std::vector<ComponentMap>> MapComponents(const grk_image& image, size_t channels,
                                                       int deliveredBits) {
    const uint32_t width = image.x1 - image.x0;
    std::vector<ComponentMap> maps;
    for (size_t ch = 0; ch < channels; ++ch) {
        const grk_image_comp& c = image.comps[ch];
        if (!ComponentUsable(c)) return std::nullopt;
        maps.push_back(MapComponent(image, c, width, deliveredBits));
    }
    return maps;
}

namespace {

void WriteRowsOfBand(const grk_image& image, std::span<const ComponentMap> maps, bool direct, HostBitmap& out,
                     const detail::RowsOf& rows, int32_t first, int32_t end) {
    const auto width = static_cast<uint32_t>(out.width);
    for (int32_t y = first; y < end; ++y) {
        uint8_t* row = rows[y];
        if (direct)
            WriteDirectRow(image, maps, y, row, width);
        else
            WriteMappedRow(image, maps, y, row, width);
        ClearRowPadding(out, row);
    }
}

bool AllDirect(std::span<const ComponentMap> maps) {
    return std::all_of(maps.begin(), maps.end(), [](const ComponentMap& m) { return m.direct; });
}

// Rows written between two give-backs: few enough that what is held twice
// stays small, enough that the system calls cost nothing next to the rows.
constexpr int32_t kRowsPerGiveBack = 32;
constexpr size_t kMostChannels = 3;

// The sample row output row y reads; sample rows are read in order as y grows.
uint32_t SampleRowOf(const grk_image& image, const grk_image_comp& c, int32_t y) {
    return SampleIndex(image.y0, static_cast<uint32_t>(y), c.dy, c.y0, c.h);
}

// The whole pages of one component's sample rows, given back in order: from
// a first row on, each time up to the row the rows still to write start at.
class SamplesGivenBack {
public:
    SamplesGivenBack() = default;
    SamplesGivenBack(const grk_image_comp& c, uint32_t firstRow)
        : comp_(&c), from_(RoundUp(AddressOf(firstRow))) {}

    // Gives back the pages before sample row endRow not given back yet.
    void Upto(uint32_t endRow) {
        const uintptr_t to = AddressOf(endRow) & ~(Page() - 1);
        if (to <= from_) return;
        // Advice only: should the system refuse, the pages stay until the image goes.
        madvise(reinterpret_cast<void*>(from_), to - from_, MADV_DONTNEED);
        from_ = to;
    }

private:
    static uintptr_t Page() {
        static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        return page;
    }
    static uintptr_t RoundUp(uintptr_t at) { return (at + Page() - 1) & ~(Page() - 1); }
    uintptr_t AddressOf(uint32_t row) const {
        return reinterpret_cast<uintptr_t>(comp_->data + size_t{row} * comp_->stride);
    }

    const grk_image_comp* comp_ = nullptr;
    uintptr_t from_ = 0;
};

bool PagesKnown() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 && (page & (page - 1)) == 0;
}

}  // namespace

void WriteSamplesGivingBack(const grk_image& image, std::span<const ComponentMap> maps, HostBitmap& out) {
    const int32_t height = out.height;
    if (height <= 0) return;
    if (maps.size() > kMostChannels || !PagesKnown()) {
        WriteSampleRows(image, maps, out, 0, height);
        return;
    }
    const bool direct = AllDirect(maps);
    const int32_t bands = detail::BandsFor(uint64_t{out.bytesPerLine} * height, height);
    const detail::RowsOf rows(out);
    detail::ForEachBand(bands, [&](int32_t band) {
        const auto [b0, b1] = detail::RowsOfBand(height, band, bands);
        if (b0 >= b1) return;
        // A sample row the band before reads is kept, and so is one the rows
        // after a batch read; the last band gives back the rest.
        std::array<SamplesGivenBack, kMostChannels> given;
        for (size_t ch = 0; ch < maps.size(); ++ch)
            given[ch] = SamplesGivenBack(*maps[ch].comp, b0 == 0 ? 0 : SampleRowOf(image, *maps[ch].comp, b0 - 1) + 1);
        for (int32_t y = b0; y < b1; y += kRowsPerGiveBack) {
            const int32_t end = std::min(b1, y + kRowsPerGiveBack);
            WriteRowsOfBand(image, maps, direct, out, rows, y, end);
            for (size_t ch = 0; ch < maps.size(); ++ch)
                given[ch].Upto(end < height ? SampleRowOf(image, *maps[ch].comp, end) : maps[ch].comp->h);
        }
    });
}

void WriteSampleRows(const grk_image& image, std::span<const ComponentMap> maps, HostBitmap& out,
                     int32_t firstRow, int32_t endRow) {
    const bool direct = AllDirect(maps);
    const int32_t count = endRow - firstRow;
    if (count <= 0) return;
    const int32_t bands = detail::BandsFor(uint64_t{out.bytesPerLine} * count, count);
    const detail::RowsOf rows(out);
    detail::ForEachBand(bands, [&](int32_t band) {
        const auto [b0, b1] = detail::RowsOfBand(count, band, bands);
        WriteRowsOfBand(image, maps, direct, out, rows, firstRow + b0, firstRow + b1);
    });
}

}  // namespace toolkit::codecs
