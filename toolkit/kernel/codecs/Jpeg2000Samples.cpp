// SPDX-License-Identifier: MIT
#include "Jpeg2000Samples.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "BitmapStore.h"
#include "Levels.h"
#include "RowPadding.h"
#include "WorkPool.h"

namespace toolkit::codecs {
namespace {

constexpr int kMaxPrecision = 16;

// The later steps rely on these checks: a zero step would divide by zero in SampleIndex, a zero
// size would make count - 1 wrap, and a precision of 0 would give MapComponent a negative shift.
bool ComponentUsable(const grk_image_comp& c) {
    return c.data && c.w > 0 && c.h > 0 && c.stride >= c.w && c.dx > 0 && c.dy > 0 &&
           c.prec >= 1 && c.prec <= kMaxPrecision;
}

// Sub-sampled components are upsampled by repeating samples: output column
// x of the image takes sample floor((x0 + x) / dx) - comp.x0.
uint32_t SampleIndex(uint32_t origin, uint32_t at, uint32_t step, uint32_t first, uint32_t count) {
    // Signed, because the first column can fall before the first sample: with origin 3, step 2 and
    // first 2, column 0 gives 3 / 2 - 2 = -1, which is clamped to sample 0.
    const int64_t index = int64_t{(origin + at) / step} - int64_t{first};
    return static_cast<uint32_t>(std::clamp<int64_t>(index, 0, count - 1));
}

// The longest stretch of columns taking consecutive samples, and whether
// every column outside it repeats the sample at its nearer end.
void FindRun(ComponentMap& map) {
    const std::vector<uint32_t>& of = map.columnOf;
    const auto width = static_cast<uint32_t>(of.size());
    uint32_t best = 0, bestEnd = 0;
    for (uint32_t start = 0; start < width;) {
        uint32_t end = start + 1;
        while (end < width && of[end] == of[end - 1] + 1) ++end;
        if (end - start > bestEnd - best) best = start, bestEnd = end;
        start = end;
    }
    map.runStart = best, map.runEnd = bestEnd;
    map.runSample = width ? of[best] : 0;
    bool clamped = width > 0;
    for (uint32_t x = 0; clamped && x < best; ++x) clamped = of[x] == of[best];
    for (uint32_t x = bestEnd; clamped && x < width; ++x) clamped = of[x] == of[bestEnd - 1];
    map.clampedRun = clamped;
}

ComponentMap MapComponent(const grk_image& image, const grk_image_comp& c, uint32_t width,
                          int deliveredBits) {
    ComponentMap map{&c, std::vector<uint32_t>(width), LevelTable(c.prec, deliveredBits),
                     c.sgnd ? (1 << (c.prec - 1)) : 0, false, false, false, 0, 0, 0, false};
    bool identity = true;
    for (uint32_t x = 0; x < width; ++x) {
        map.columnOf[x] = SampleIndex(image.x0, x, c.dx, c.x0, c.w);
        identity = identity && map.columnOf[x] == x;
    }
    map.sameColumns = identity;
    map.plain = c.prec == 8 && !c.sgnd && deliveredBits == 8;
    map.direct = identity && map.plain;
    FindRun(map);
    return map;
}

// The clamp comes after the offset, so a sample outside its declared precision takes the nearest
// end of the table instead of indexing beyond it.
uint8_t Level(const ComponentMap& map, const int32_t* sampleRow, uint32_t x) {
    const int32_t v = sampleRow[map.columnOf[x]] + map.offset;
    const int32_t top = static_cast<int32_t>(map.levels.size()) - 1;
    return map.levels[static_cast<size_t>(std::clamp(v, 0, top))];
}

inline uint8_t Clamped(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

const int32_t* SampleRow(const grk_image& image, const grk_image_comp& c, int32_t y) {
    const uint32_t sy = SampleIndex(image.y0, static_cast<uint32_t>(y), c.dy, c.y0, c.h);
    // The stride counts samples, not bytes, and may be larger than the width.
    return c.data + size_t{sy} * c.stride;
}

// Unsigned 8-bit components, the usual case: each sample is its own level,
// clamped against a decoder that overshoots. `width` columns from sample
// `first` of every component.
void WriteDirectRow(const grk_image& image, std::span<const ComponentMap> maps, int32_t y,
                    uint8_t* __restrict row, uint32_t width, uint32_t first) {
    if (maps.size() == 3) {
        const int32_t* __restrict r = SampleRow(image, *maps[0].comp, y) + first;
        const int32_t* __restrict g = SampleRow(image, *maps[1].comp, y) + first;
        const int32_t* __restrict b = SampleRow(image, *maps[2].comp, y) + first;
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = Clamped(r[x]);
            row[3 * x + 1] = Clamped(g[x]);
            row[3 * x + 2] = Clamped(b[x]);
        }
        return;
    }
    const int32_t* __restrict v = SampleRow(image, *maps[0].comp, y) + first;
    for (uint32_t x = 0; x < width; ++x) row[x] = Clamped(v[x]);
}

// Consecutive samples from `first` through each component's levels.
void WriteLevelledRow(const grk_image& image, std::span<const ComponentMap> maps, int32_t y, uint8_t* row,
                      uint32_t width, uint32_t first) {
    const size_t channels = maps.size();
    for (size_t ch = 0; ch < channels; ++ch) {
        const ComponentMap& map = maps[ch];
        const int32_t* samples = SampleRow(image, *map.comp, y) + first;
        const int32_t top = static_cast<int32_t>(map.levels.size()) - 1;
        const uint8_t* levels = map.levels.data();
        for (uint32_t x = 0; x < width; ++x)
            row[x * channels + ch] = levels[std::clamp(samples[x] + map.offset, 0, top)];
    }
}

void WriteMappedRow(const grk_image& image, std::span<const ComponentMap> maps, int32_t y,
                    uint8_t* row, uint32_t width) {
    const size_t channels = maps.size();
    for (size_t ch = 0; ch < channels; ++ch) {
        const ComponentMap& map = maps[ch];
        const int32_t* samples = SampleRow(image, *map.comp, y);
        for (uint32_t x = 0; x < width; ++x) row[x * channels + ch] = Level(map, samples, x);
    }
}

// Columns every component maps alike: a run of consecutive samples from the
// same one, clamped outside it.
struct SharedRun {
    uint32_t start = 0, end = 0, sample = 0;
    bool plain = false;
};

std::optional<SharedRun> RunOf(std::span<const ComponentMap> maps) {
    if (maps.empty()) return std::nullopt;
    const ComponentMap& head = maps.front();
    SharedRun run{head.runStart, head.runEnd, head.runSample, true};
    for (const ComponentMap& map : maps) {
        if (!map.clampedRun || map.runStart != run.start || map.runEnd != run.end || map.runSample != run.sample)
            return std::nullopt;
        run.plain = run.plain && map.plain;
    }
    return run;
}

// `count` copies of the pixel at `from` (one or three bytes) from `out` on.
void RepeatPixel(const uint8_t* from, size_t pixel, uint8_t* __restrict out, uint32_t count) {
    if (pixel == 1) {
        std::memset(out, *from, count);
        return;
    }
    const uint8_t a = from[0], b = from[1], c = from[2];
    for (uint32_t x = 0; x < count; ++x, out += 3) out[0] = a, out[1] = b, out[2] = c;
}

// The run's samples, then the pixels left and right of it as copies of its
// first and last pixel.
void WriteRunRow(const grk_image& image, std::span<const ComponentMap> maps, const SharedRun& run, int32_t y,
                 uint8_t* row, uint32_t width) {
    const size_t pixel = maps.size();
    uint8_t* at = row + size_t{run.start} * pixel;
    if (run.plain)
        WriteDirectRow(image, maps, y, at, run.end - run.start, run.sample);
    else
        WriteLevelledRow(image, maps, y, at, run.end - run.start, run.sample);
    RepeatPixel(at, pixel, row, run.start);
    const uint8_t* last = row + size_t{run.end - 1} * pixel;
    RepeatPixel(last, pixel, row + size_t{run.end} * pixel, width - run.end);
}

}  // namespace

// The image must hold at least `channels` components and have x1 above x0, as neither is checked
// here. Each component is checked before its tables are built, and one unusable component discards
// the whole result.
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

// How the rows of an image are written: straight, as a run, or column by column.
struct RowWriting {
    bool direct = false;
    std::optional<SharedRun> run;
};

RowWriting WritingOf(std::span<const ComponentMap> maps) {
    RowWriting writing;
    writing.direct = std::all_of(maps.begin(), maps.end(), [](const ComponentMap& m) { return m.direct; });
    if (!writing.direct) writing.run = RunOf(maps);
    return writing;
}

void WriteRowsOfBand(const grk_image& image, std::span<const ComponentMap> maps, const RowWriting& writing,
                     HostBitmap& out, const detail::RowsOf& rows, int32_t first, int32_t end) {
    const auto width = static_cast<uint32_t>(out.width);
    for (int32_t y = first; y < end; ++y) {
        uint8_t* row = rows[y];
        if (writing.direct)
            WriteDirectRow(image, maps, y, row, width, 0);
        else if (writing.run)
            WriteRunRow(image, maps, *writing.run, y, row, width);
        else
            WriteMappedRow(image, maps, y, row, width);
        ClearRowPadding(out, row);
    }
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

bool SamplesWorthGivingBack(std::span<const ComponentMap> maps) {
    // glibc's largest threshold for serving a block from fresh mappings on 64-bit systems.
    constexpr uint64_t kAlwaysMapped = uint64_t{32} << 20;
    return std::any_of(maps.begin(), maps.end(), [](const ComponentMap& map) {
        return uint64_t{map.comp->stride} * map.comp->h * sizeof(*map.comp->data) >= kAlwaysMapped;
    });
}

void WriteSamplesGivingBack(const grk_image& image, std::span<const ComponentMap> maps, HostBitmap& out) {
    const int32_t height = out.height;
    if (height <= 0) return;
    if (maps.size() > kMostChannels || !PagesKnown()) {
        WriteSampleRows(image, maps, out, 0, height);
        return;
    }
    const RowWriting writing = WritingOf(maps);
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
            WriteRowsOfBand(image, maps, writing, out, rows, y, end);
            for (size_t ch = 0; ch < maps.size(); ++ch)
                given[ch].Upto(end < height ? SampleRowOf(image, *maps[ch].comp, end) : maps[ch].comp->h);
        }
    });
}

void WriteSampleRows(const grk_image& image, std::span<const ComponentMap> maps, HostBitmap& out,
                     int32_t firstRow, int32_t endRow) {
    const RowWriting writing = WritingOf(maps);
    const int32_t count = endRow - firstRow;
    if (count <= 0) return;
    const int32_t bands = detail::BandsFor(uint64_t{out.bytesPerLine} * count, count);
    const detail::RowsOf rows(out);
    detail::ForEachBand(bands, [&](int32_t band) {
        const auto [b0, b1] = detail::RowsOfBand(count, band, bands);
        WriteRowsOfBand(image, maps, writing, out, rows, firstRow + b0, firstRow + b1);
    });
}

}  // namespace toolkit::codecs
