// SPDX-License-Identifier: MIT
// HostBitmapCombine: multiplies or adds a source rectangle onto a destination,
// converting the source to the destination's depth row by row.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "BitmapStorage.h"
#include "BitmapStore.h"
#include "BlockLoop.h"
#include "HostServices.h"
#include "WorkPool.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace {

using namespace toolkit;
using namespace toolkit::detail;

// The part of the requested rectangle inside both bitmaps: n columns and
// rows from (dx, dy) in the destination and (sx, sy) in the source.
struct Overlap {
    int64_t dx, dy, sx, sy, columns, rows;
};

// One axis of the clip: offsets i in [low, high) keep both at + i and from + i inside.
std::pair<int64_t, int64_t> ClipAxis(int64_t at, int64_t from, int64_t length, int64_t atSize,
                                     int64_t fromSize) {
    int64_t low = std::max({int64_t{0}, -at, -from});
    int64_t high = std::min({length, atSize - at, fromSize - from});
    return {low, high};
}

bool ClipToBoth(const HostBitmap& destination, const HostBitmap& source, int64_t x, int64_t y,
                int64_t width, int64_t height, int64_t sourceX, int64_t sourceY, Overlap& overlap) {
    auto [x0, x1] = ClipAxis(x, sourceX, width, destination.width, source.width);
    auto [y0, y1] = ClipAxis(y, sourceY, height, destination.height, source.height);
    if (x1 <= x0 || y1 <= y0) return false;
    overlap = {x + x0, y + y0, sourceX + x0, sourceY + y0, x1 - x0, y1 - y0};
    return true;
}

// d * s / 255 rounded, exact for all byte pairs.
inline uint8_t MultiplyLevel(unsigned d, unsigned s) {
    unsigned t = d * s + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

inline uint8_t AddLevel(unsigned d, unsigned s) { return static_cast<uint8_t>(std::min(255u, d + s)); }

template <uint8_t (*Level)(unsigned, unsigned)>
void CombineBytes(uint8_t* __restrict d, const uint8_t* __restrict s, size_t count) {
    ForEachBlocked(count, [&](size_t i) { d[i] = Level(d[i], s[i]); });
}

// The page-sized loops, in AVX2's 32 lanes on cores that have it.
JPM_ALSO_AVX2 void MultiplyBytes(uint8_t* d, const uint8_t* s, size_t count) {
    CombineBytes<MultiplyLevel>(d, s, count);
}
JPM_ALSO_AVX2 void AddBytes(uint8_t* d, const uint8_t* s, size_t count) {
    CombineBytes<AddLevel>(d, s, count);
}

using Operation = void (*)(uint8_t*, const uint8_t*, size_t);

// A 1-bit mask as levels, 8 bytes per source byte: a set bit (black) is 0, a clear one 255.
struct BitLevels {
    std::array<uint64_t, 256> table{};
    BitLevels() {
        for (unsigned byte = 0; byte < 256; ++byte) {
            uint8_t levels[8];
            for (unsigned bit = 0; bit < 8; ++bit) levels[bit] = (byte >> (7 - bit)) & 1 ? 0 : 255;
            std::memcpy(&table[byte], levels, 8);
        }
    }
};

void ExpandBits(const uint8_t* row, size_t rowBytes, int64_t firstBit, size_t count, uint8_t* levels) {
    size_t i = 0;
    if ((firstBit & 7) == 0) {
        static const BitLevels expand;
        const uint8_t* in = row + (firstBit >> 3);
        for (; i + 8 <= count; i += 8) std::memcpy(levels + i, &expand.table[in[i >> 3]], 8);
    }
    for (; i < count; ++i) {
        auto bit = static_cast<size_t>(firstBit) + i;
        levels[i] = bit / 8 < rowBytes && (row[bit >> 3] >> (7 - (bit & 7))) & 1 ? 0 : 255;
    }
}

void LumaOfRow(const uint8_t* __restrict rgb, size_t count, uint8_t* __restrict levels) {
    ForEachBlocked(count, [&](size_t i) { levels[i] = LumaOf(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]); });
}

// Eight levels become 24 bytes through three 64-bit stores, rather than 24
// byte stores the compiler does not vectorise.
void ReplicateLevels(const uint8_t* __restrict levels, size_t count, uint8_t* __restrict rgb) {
    size_t i = 0;
    for (; std::endian::native == std::endian::little && i + 8 <= count; i += 8, rgb += 24) {
        const uint64_t p0 = levels[i], p1 = levels[i + 1], p2 = levels[i + 2], p3 = levels[i + 3];
        const uint64_t p4 = levels[i + 4], p5 = levels[i + 5], p6 = levels[i + 6], p7 = levels[i + 7];
        constexpr uint64_t k3 = 0x010101;
        const uint64_t w0 = p0 * k3 | p1 * k3 << 24 | (p2 * 0x0101) << 48;
        const uint64_t w1 = p2 | p3 * k3 << 8 | p4 * k3 << 32 | p5 << 56;
        const uint64_t w2 = p5 * 0x0101 | p6 * k3 << 16 | p7 * k3 << 40;
        std::memcpy(rgb, &w0, 8);
        std::memcpy(rgb + 8, &w1, 8);
        std::memcpy(rgb + 16, &w2, 8);
    }
    for (; i < count; ++i, rgb += 3) rgb[0] = rgb[1] = rgb[2] = levels[i];
}

// The source pixels of one overlap row as levels in the destination's layout:
// three bytes per pixel for a colour destination, one otherwise.
void ConvertSourceRow(const HostBitmap& source, const uint8_t* row, int64_t sx, size_t count,
                      bool colourOut, uint8_t* grey, uint8_t* out) {
    switch (source.bitsPerPixel) {
        case 24:
            if (colourOut)
                std::memcpy(out, row + 3 * sx, 3 * count);
            else
                LumaOfRow(row + 3 * sx, count, out);
            break;
        case 8:
            if (colourOut)
                ReplicateLevels(row + sx, count, out);
            else
                std::memcpy(out, row + sx, count);
            break;
        default:
            ExpandBits(row, source.bytesPerLine, sx, count, colourOut ? grey : out);
            if (colourOut) ReplicateLevels(grey, count, out);
            break;
    }
}

// A 1-bit mask onto colour: multiplying by 0 or 255 is a mask AND, adding is an OR.
void MaskOntoColour(uint8_t* __restrict d, const uint8_t* __restrict mask, size_t count, bool multiply) {
    if (multiply) {
        ForEachBlocked(count, [&](size_t i) {
            uint8_t m = mask[i];
            d[3 * i] &= m;
            d[3 * i + 1] &= m;
            d[3 * i + 2] &= m;
        });
    } else {
        ForEachBlocked(count, [&](size_t i) {
            uint8_t m = mask[i];
            d[3 * i] |= m;
            d[3 * i + 1] |= m;
            d[3 * i + 2] |= m;
        });
    }
}

// Eight mask pixels as 24 colour bytes: a set bit (black) gives 0, a clear one 255.
struct ColourBitLevels {
    std::array<std::array<uint64_t, 3>, 256> table{};
    ColourBitLevels() {
        for (unsigned byte = 0; byte < 256; ++byte) {
            uint8_t levels[24];
            for (unsigned bit = 0; bit < 8; ++bit)
                std::memset(levels + 3 * bit, (byte >> (7 - bit)) & 1 ? 0 : 255, 3);
            std::memcpy(table[byte].data(), levels, sizeof levels);
        }
    }
};

// A byte-aligned mask onto colour, eight pixels per mask byte. Multiplying by
// an all-clear byte and adding an all-set one change nothing, and text masks
// are mostly such bytes, so most of the page is only read.
size_t MaskBytesOntoColour(uint8_t* d, const uint8_t* in, size_t count, bool multiply) {
    static const ColourBitLevels expand;
    const uint8_t unchanged = multiply ? 0x00 : 0xFF;
    size_t groups = count / 8;
    for (size_t k = 0; k < groups; ++k, d += 24) {
        uint8_t byte = in[k];
        if (byte == unchanged) continue;
        uint64_t words[3];
        std::memcpy(words, d, sizeof words);
        const auto& levels = expand.table[byte];
        for (int w = 0; w < 3; ++w) words[w] = multiply ? words[w] & levels[w] : words[w] | levels[w];
        std::memcpy(d, words, sizeof words);
    }
    return groups * 8;
}

void StoreBits(const uint8_t* levels, size_t count, int64_t firstBit, uint8_t* row) {
    for (size_t i = 0; i < count; ++i) {
        auto bit = static_cast<size_t>(firstBit) + i;
        auto mask = static_cast<uint8_t>(0x80u >> (bit & 7));
        if (levels[i] < 128)
            row[bit >> 3] |= mask;
        else
            row[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
}

// Storage of both bitmaps, checked once for the whole operation: the bands
// then take rows by arithmetic, without the ledger. Either may be a few rows
// made for the band, the first of them sourceRow or destinationRow.
struct CombineStorage {
    uint8_t* destination;
    const uint8_t* source;
    int64_t sourceRow = 0;
    int64_t destinationRow = 0;
};

// Rows [first, last) of the overlap; converted holds 3 x columns bytes and
// scratch columns bytes.
void CombineRows(const HostBitmap& destination, const HostBitmap& source, CombineStorage storage,
                 const Overlap& overlap, bool multiply, int64_t first, int64_t last,
                 uint8_t* converted, uint8_t* scratch) {
    Operation operation = multiply ? MultiplyBytes : AddBytes;
    auto count = static_cast<size_t>(overlap.columns);
    uint32_t depth = destination.bitsPerPixel;
    bool colourOut = depth == 24;
    for (int64_t j = first; j < last; ++j) {
        uint8_t* d = storage.destination +
                     static_cast<size_t>(overlap.dy + j - storage.destinationRow) * destination.bytesPerLine;
        const uint8_t* s =
            storage.source + static_cast<size_t>(overlap.sy + j - storage.sourceRow) * source.bytesPerLine;
        if (colourOut && source.bitsPerPixel == 1) {
            size_t done = 0;
            if ((overlap.sx & 7) == 0)
                done = MaskBytesOntoColour(d + 3 * overlap.dx, s + (overlap.sx >> 3), count, multiply);
            ExpandBits(s, source.bytesPerLine, overlap.sx + static_cast<int64_t>(done), count - done,
                       converted);
            MaskOntoColour(d + 3 * (overlap.dx + static_cast<int64_t>(done)), converted,
                           count - done, multiply);
            continue;
        }
        if (source.bitsPerPixel == depth && depth != 1) {
            size_t channels = colourOut ? 3 : 1;
            operation(d + channels * overlap.dx, s + channels * overlap.sx, channels * count);
            continue;
        }
        ConvertSourceRow(source, s, overlap.sx, count, colourOut, scratch, converted);
        if (depth == 1) {
            // A bilevel destination is combined as levels and thresholded back.
            ExpandBits(d, destination.bytesPerLine, overlap.dx, count, scratch);
            operation(scratch, converted, count);
            StoreBits(scratch, count, overlap.dx, d);
        } else {
            size_t channels = colourOut ? 3 : 1;
            operation(d + channels * overlap.dx, converted, channels * count);
        }
    }
}

// Source rows made a few at a time, as many as stay in cache while combined.
constexpr int64_t kPendingRows = 16;

// The next rows from j before end that a combine of made rows needs: at most
// kPendingRows of them, [j, returned end). An add passes over the rows the
// source makes zero (a layer its mask hides), moving j past them.
int64_t RowsToMake(const PendingRows& rows, int64_t sourceY, bool multiply, int64_t& j, int64_t end) {
    if (multiply) return std::min(end, j + kPendingRows);
    while (j < end && rows.RowsAreZero(static_cast<int32_t>(sourceY + j), static_cast<int32_t>(sourceY + j + 1))) ++j;
    int64_t stop = j;
    while (stop < end && stop - j < kPendingRows &&
           !rows.RowsAreZero(static_cast<int32_t>(sourceY + stop), static_cast<int32_t>(sourceY + stop + 1)))
        ++stop;
    return stop;
}

// Every bit of count from firstBit set: pixels a multiply makes black.
bool AllBitsSet(const uint8_t* row, int64_t firstBit, int64_t count) {
    const int64_t end = firstBit + count;
    int64_t bit = firstBit;
    const auto set = [row](int64_t b) { return (row[b >> 3] >> (7 - (b & 7))) & 1; };
    for (; bit < end && (bit & 7) != 0; ++bit)
        if (!set(bit)) return false;
    for (; bit + 64 <= end; bit += 64) {
        uint64_t word;
        std::memcpy(&word, row + (bit >> 3), sizeof word);
        if (word != ~uint64_t{0}) return false;
    }
    for (; bit + 8 <= end; bit += 8)
        if (row[bit >> 3] != 0xFF) return false;
    for (; bit < end; ++bit)
        if (!set(bit)) return false;
    return true;
}

// Rows [first, last) of the overlap from a source whose rows are made on
// demand: each few are made into block, then combined.
void CombineMadeRows(HostBitmap& destination, const HostBitmap& source, const PendingRows& rows,
                     uint8_t* destinationPixels, const Overlap& overlap, bool multiply,
                     int64_t first, int64_t last, uint8_t* block, float* scratch,
                     uint8_t* converted) {
    for (int64_t j = first, end; (end = RowsToMake(rows, overlap.sy, multiply, j, last)) > j; j = end) {
        rows.WriteRows(static_cast<int32_t>(overlap.sy + j), static_cast<int32_t>(overlap.sy + end),
                       block, source.bytesPerLine, scratch);
        const CombineStorage storage{destinationPixels, block, overlap.sy + j};
        CombineRows(destination, source, storage, overlap, multiply, j, end, converted,
                    converted + 3 * static_cast<size_t>(overlap.columns));
    }
}

// Size and depth of a record, without its storage.
HostBitmap ShapeOf(const HostBitmap& bitmap) {
    HostBitmap shape{};
    shape.recordSize = bitmap.recordSize;
    shape.width = bitmap.width;
    shape.height = bitmap.height;
    shape.bitsPerPixel = bitmap.bitsPerPixel;
    shape.bytesPerLine = bitmap.bytesPerLine;
    return shape;
}

// The rows of a bitmap not written yet with a combine onto them recorded:
// each time rows are made, the source's rows are combined onto them as the
// combine would have done on the written bitmap. The source's rows are kept
// as they were at the combine: a copy of them, or the rows a source not
// written yet is made from.
class CombinedRows final : public PendingRows {
public:
    CombinedRows(std::shared_ptr<const PendingRows> base, const HostBitmap& destination,
                 const HostBitmap& source, std::vector<uint8_t> sourceRows,
                 std::shared_ptr<const PendingRows> madeSource, const Overlap& overlap, bool multiply)
        : base_(std::move(base)), destination_(ShapeOf(destination)), source_(ShapeOf(source)),
          sourceRows_(std::move(sourceRows)), madeSource_(std::move(madeSource)), overlap_(overlap),
          multiply_(multiply) {}

    // After the base's floats: the combine's conversion rows (4 bytes a
    // column), then for a made source its own floats and a block of its rows
    // (none when its rows are made straight into the output).
    size_t ScratchFloats() const override {
        return ConversionAt() + static_cast<size_t>(overlap_.columns) +
               (madeSource_ ? madeSource_->ScratchFloats() + (SourceOntoWhite() ? 0 : BlockFloats()) : 0);
    }
    int32_t Steps() const override {
        return base_->Steps() + 1 + (madeSource_ ? madeSource_->Steps() : 0);
    }

    void WriteRows(int32_t first, int32_t last, uint8_t* out, size_t stride,
                   float* scratch) const override {
        const int64_t j0 = std::max<int64_t>(0, first - overlap_.dy);
        const int64_t j1 = std::min<int64_t>(overlap_.rows, last - overlap_.dy);
        if (j0 < j1 && SourceOntoWhite()) {
            WriteSourceOntoWhite(first, last, j0, j1, out, stride, scratch);
            return;
        }
        base_->WriteRows(first, last, out, stride, scratch);
        if (j0 >= j1) return;
        auto* converted = reinterpret_cast<uint8_t*>(scratch + ConversionAt());
        uint8_t* scratchRow = converted + 3 * static_cast<size_t>(overlap_.columns);
        if (!madeSource_) {
            const CombineStorage storage{out, sourceRows_.data(), overlap_.sy, first};
            CombineRows(destination_, source_, storage, overlap_, multiply_, j0, j1, converted, scratchRow);
            return;
        }
        float* sourceScratch = SourceScratch(scratch);
        auto* block = reinterpret_cast<uint8_t*>(sourceScratch + madeSource_->ScratchFloats());
        for (int64_t j = j0, end; (end = RowsToMake(*madeSource_, overlap_.sy, multiply_, j, j1)) > j; j = end) {
            madeSource_->WriteRows(static_cast<int32_t>(overlap_.sy + j),
                                   static_cast<int32_t>(overlap_.sy + end), block,
                                   source_.bytesPerLine, sourceScratch);
            const CombineStorage storage{out, block, overlap_.sy + j, first};
            CombineRows(destination_, source_, storage, overlap_, multiply_, j, end, converted, scratchRow);
        }
    }

    // Rows a mask makes black over every column, or a multiply onto rows
    // that are zero already.
    bool RowsAreZero(int32_t first, int32_t last) const override {
        if (!multiply_) return false;
        if (base_->RowsAreZero(first, last)) return true;
        const int64_t j0 = first - overlap_.dy;
        const int64_t j1 = last - overlap_.dy;
        if (madeSource_ || source_.bitsPerPixel != 1 || overlap_.dx != 0 ||
            overlap_.columns != destination_.width || j0 < 0 || j1 > overlap_.rows ||
            (destination_.bitsPerPixel != 24 && destination_.bitsPerPixel != 8))
            return false;
        for (int64_t j = j0; j < j1; ++j)
            if (!AllBitsSet(sourceRows_.data() + static_cast<size_t>(j) * source_.bytesPerLine, overlap_.sx,
                            overlap_.columns))
                return false;
        return true;
    }

private:
    size_t ConversionAt() const { return base_->ScratchFloats(); }
    float* SourceScratch(float* scratch) const {
        return scratch + ConversionAt() + static_cast<size_t>(overlap_.columns);
    }

    // A made source multiplied over every column of a white fill: each of
    // its levels times 255 is itself, so its rows are the result. A source
    // wider than the destination has its rows cut to the destination's.
    bool SourceOntoWhite() const {
        return multiply_ && madeSource_ && base_->AllWhite() && source_.bitsPerPixel == destination_.bitsPerPixel &&
               (destination_.bitsPerPixel == 24 || destination_.bitsPerPixel == 8) && overlap_.dx == 0 &&
               overlap_.sx == 0 && overlap_.columns == destination_.width &&
               (SameRows() || (source_.width > destination_.width && madeSource_->CutsRows()));
    }
    bool SameRows() const {
        return source_.width == destination_.width && source_.bytesPerLine == destination_.bytesPerLine;
    }

    // The fill's rows outside the overlap, the source's made straight into
    // the output within it, their padding the fill's zeros.
    void WriteSourceOntoWhite(int32_t first, int32_t last, int64_t j0, int64_t j1, uint8_t* out, size_t stride,
                              float* scratch) const {
        const auto top = static_cast<int32_t>(overlap_.dy + j0);
        const auto bottom = static_cast<int32_t>(overlap_.dy + j1);
        if (first < top) base_->WriteRows(first, top, out, stride, scratch);
        uint8_t* rows = out + static_cast<size_t>(top - first) * stride;
        const size_t values = static_cast<size_t>(destination_.width) * (destination_.bitsPerPixel / 8);
        const auto y0 = static_cast<int32_t>(overlap_.sy + j0), y1 = static_cast<int32_t>(overlap_.sy + j1);
        if (SameRows())
            madeSource_->WriteRows(y0, y1, rows, stride, SourceScratch(scratch));
        else
            madeSource_->WriteRowsCut(y0, y1, values, rows, stride, SourceScratch(scratch));
        for (int32_t y = top; y < bottom; ++y, rows += stride)
            std::memset(rows + values, 0, destination_.bytesPerLine - values);
        if (bottom < last) base_->WriteRows(bottom, last, out + static_cast<size_t>(bottom - first) * stride, stride, scratch);
    }
    size_t BlockFloats() const {
        return (static_cast<size_t>(kPendingRows) * source_.bytesPerLine + sizeof(float) - 1) / sizeof(float);
    }

    std::shared_ptr<const PendingRows> base_;
    HostBitmap destination_;
    HostBitmap source_;
    std::vector<uint8_t> sourceRows_;  // a copied source's overlap rows, from overlap_.sy
    std::shared_ptr<const PendingRows> madeSource_;
    Overlap overlap_;
    bool multiply_;
};

// The part of the overlap on the destination's rows its reader keeps: on a
// page drawn for a window, a source's rows outside it are never taken.
Overlap OnKeptRows(const HostBitmap& destination, const Overlap& overlap) {
    const auto [first, end] = KeptRows(destination);
    const int64_t j0 = std::clamp<int64_t>(first - overlap.dy, 0, overlap.rows);
    const int64_t j1 = std::clamp<int64_t>(end - overlap.dy, j0, overlap.rows);
    Overlap kept = overlap;
    kept.dy += j0;
    kept.sy += j0;
    kept.rows = j1 - j0;
    return kept;
}

// Steps a bitmap not written yet may be made with: every read redoes them.
// A page of a background and one masked layer is seven: its fill, the
// background's resize and combine, the mask, and the layer's resize, its
// mask and its combine.
constexpr int32_t kMostSteps = 8;

// A combine onto a bitmap not written yet is recorded as a step of its rows,
// so the bitmap need not be written whole at all. A source up to half the
// destination's size (a mask onto the image it masks) has its rows copied as
// they are now; one not written yet is written first, so a caller that goes
// on using it (a mask inverted next) does not have its rows made twice. A
// larger source not written yet (a resized layer onto the page) is kept as
// its rows, made as the destination's are. False when it is not worth it
// or cannot be recorded.
bool RecordOntoPendingRows(const HostBitmap& destination, std::shared_ptr<const PendingRows> rows,
                           const HostBitmap& source, std::shared_ptr<const PendingRows> made,
                           const Overlap& whole, bool multiply) {
    const Overlap overlap = OnKeptRows(destination, whole);
    const size_t keptBytes = static_cast<size_t>(overlap.rows) * source.bytesPerLine;
    const size_t destinationBytes = size_t{destination.bytesPerLine} * static_cast<size_t>(destination.height);
    // A source not written yet onto a window's page is made for the
    // window's rows only, as the page's rows are.
    const bool windowed = overlap.rows != whole.rows;
    if (keptBytes <= destinationBytes / 2 && !(made && windowed)) made = nullptr;
    else if (!made) return false;
    const int32_t steps = rows->Steps() + 1 + (made ? made->Steps() : 0);
    if (steps > kMostSteps) return false;
    try {
        std::vector<uint8_t> kept;
        if (!made) {
            const uint8_t* pixels = Pixels(source);
            if (pixels == nullptr) return false;
            const uint8_t* from = pixels + static_cast<size_t>(overlap.sy) * source.bytesPerLine;
            kept.assign(from, from + keptBytes);
        }
        auto combined = std::make_shared<CombinedRows>(std::move(rows), destination, source,
                                                       std::move(kept), std::move(made), overlap,
                                                       multiply);
        return StartFromRows(destination, std::move(combined));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The combine itself; the entry below notes its failures.
StatusCode CombineBitmaps(HostBitmap* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                          const HostBitmap* source, int32_t sourceX, int32_t sourceY, uint32_t operation,
                          uint32_t flags) {
    // A resize not written yet is used through the rows it is made of, as
    // source or as destination, unless it is combined onto itself.
    std::shared_ptr<const PendingRows> destinationRows =
        destination != nullptr && destination != source ? PendingRowsOf(*destination) : nullptr;
    int32_t status = destinationRows ? kSuccess : CheckUsable(destination);
    const std::shared_ptr<const PendingRows> made =
        status == kSuccess && source != nullptr && source != destination ? PendingRowsOf(*source)
                                                                          : nullptr;
    if (status == kSuccess && !made) status = CheckUsable(source);
    if (status != kSuccess) return status;
    if ((operation != kCombineMultiply && operation != kCombineAdd) || flags != 0)
        return kUnknownOperation;
    if (width < 0 || height < 0) return kBadArgument;
    if (BitmapOpFaults()) return kFaultInjected;
    Overlap overlap{};
    if (!ClipToBoth(*destination, *source, x, y, width, height, sourceX, sourceY, overlap))
        return kSuccess;
    const bool multiply = operation == kCombineMultiply;
    if (destinationRows &&
        RecordOntoPendingRows(*destination, std::move(destinationRows), *source, made, overlap, multiply))
        return kSuccess;
    // Writing the destination's rows is the one thing that can fail here.
    uint8_t* destinationPixels = Pixels(*destination);
    if (destinationPixels == nullptr) return kNoMemory;
    // Bands of rows on the toolkit's pool, each with conversion rows of its own.
    const auto count = static_cast<size_t>(overlap.columns);
    // A bitmap combined onto itself reads rows another band may be writing.
    const CombineStorage storage{destinationPixels, made ? nullptr : Pixels(*source)};
    const int32_t bands = storage.destination == storage.source
                              ? 1
                              : BandsFor(uint64_t{destination->bytesPerLine} * overlap.rows,
                                         static_cast<int32_t>(overlap.rows), uint64_t{1} << 19);
    // Per band: conversion rows, and for made rows a block of them and the
    // floats they are made with.
    const size_t convertBytes = 4 * count;
    const size_t blockBytes = made ? static_cast<size_t>(kPendingRows) * source->bytesPerLine : 0;
    const size_t scratchFloats = made ? made->ScratchFloats() : 0;
    std::vector<uint8_t> buffers;
    std::vector<float> scratch;
    try {
        buffers.resize((convertBytes + blockBytes) * static_cast<size_t>(bands));
        scratch.resize(scratchFloats * static_cast<size_t>(bands));
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    ForEachBand(bands, [&](int32_t band) {
        uint8_t* converted = buffers.data() + (convertBytes + blockBytes) * static_cast<size_t>(band);
        const int64_t first = overlap.rows * band / bands;
        const int64_t last = overlap.rows * (band + 1) / bands;
        if (made) {
            CombineMadeRows(*destination, *source, *made, storage.destination, overlap, multiply,
                            first, last, converted + convertBytes,
                            scratch.data() + scratchFloats * static_cast<size_t>(band), converted);
            return;
        }
        CombineRows(*destination, *source, storage, overlap, multiply, first, last, converted,
                    converted + 3 * count);
    });
    return kSuccess;
}

}  // namespace

extern "C" StatusCode HostBitmapCombine(HostBitmap* destination, int32_t x, int32_t y,
                                        int32_t width, int32_t height, const HostBitmap* source,
                                        int32_t sourceX, int32_t sourceY, uint32_t operation,
                                        uint32_t flags) {
    const StatusCode status =
        CombineBitmaps(destination, x, y, width, height, source, sourceX, sourceY, operation, flags);
    if (status != kSuccess) toolkit::NoteFailedCombine();
    return status;
}
