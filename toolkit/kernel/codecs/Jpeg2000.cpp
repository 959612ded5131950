// SPDX-License-Identifier: MIT
// JPEG 2000 codestreams and JP2 files through Grok, decoded from memory.
#include <grok.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BandRows.h"
#include "BitmapStore.h"
#include "DecodeWindows.h"
#include "Decoders.h"
#include "GrokLibrary.h"
#include "Jpeg2000Reduce.h"
#include "Jpeg2000Structure.h"
#include "Jpeg2000Samples.h"
#include "Ledger.h"
#include "PageMemory.h"
#include "ScratchBitmap.h"
#include "Workspace.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {
namespace {

// Grok holds every sample as 32 bits, and its tile and wavelet buffers as
// much again while it decodes.
constexpr uint64_t kGrokBytesPerSample = 8;

struct CodecRelease {
    void operator()(grk_codec* codec) const { grk_object_unref(codec); }
};
using CodecPtr = std::unique_ptr<grk_codec, CodecRelease>;

// A codec that has read the main header, set to discard `levels`
// resolution levels; null when the data cannot be read so far.
CodecPtr OpenCodec(grk_stream_params& stream, uint32_t levels, grk_header_info& header) {
    grk_decompress_core_params core{};
    grk_decompress_set_default_params(&core);
    core.reduce = static_cast<uint8_t>(levels);
    CodecPtr codec(grk_decompress_init(&stream, &core));
    header = grk_header_info{};
    if (codec && !grk_decompress_read_header(codec.get(), &header)) codec.reset();
    return codec;
}

int32_t DecodeWithGrok(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out);

// At the level decoded: Grok keeps the full grid in the image but holds
// samples of the resolutions it decodes only.
uint64_t GrokWorkspaceBytes(const grk_image& image, uint32_t levels) {
    uint64_t samples = 0;
    const uint64_t width = ReducedSpan(image.x0, image.x1, levels), height = ReducedSpan(image.y0, image.y1, levels);
    for (uint32_t i = 0; i < image.numcomps && image.comps; ++i) {
        const grk_image_comp& c = image.comps[i];
        const uint64_t dx = c.dx ? c.dx : 1, dy = c.dy ? c.dy : 1;
        samples += ((width + dx - 1) / dx) * ((height + dy - 1) / dy);
    }
    return samples * kGrokBytesPerSample;
}

// The rows and columns of the decoded level that a windowed decode writes:
// the caller's area at full size, reduced, and a few samples more on every
// side so that rounding between levels never leaves a seen pixel out.
struct SeenArea {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

constexpr uint32_t kAreaMargin = 2;
constexpr uint32_t kMostWindowCoordinate = uint32_t{1} << 24;
// A window is decoded by itself when it holds at most 1 / kMostWindowShare of the image.
constexpr uint64_t kMostWindowShare = 2;

void SeenSpan(uint32_t from, uint32_t to, uint32_t full, uint32_t levels, uint32_t reduced, uint32_t& start,
              uint32_t& end) {
    from = std::min(from, full);
    to = std::min(to, full);
    if (to <= from) {
        start = end = 0;
        return;
    }
    const uint64_t low = from >> levels;
    const uint64_t high = (uint64_t{to} + (uint64_t{1} << levels) - 1) >> levels;
    start = static_cast<uint32_t>(low > kAreaMargin ? low - kAreaMargin : 0);
    end = static_cast<uint32_t>(std::min<uint64_t>(high + kAreaMargin, reduced));
}

SeenArea SeenAreaOf(const Expected& expected, uint32_t fullWidth, uint32_t fullHeight, uint32_t levels,
                    uint32_t width, uint32_t height) {
    SeenArea area;
    SeenSpan(expected.x0, expected.x1, fullWidth, levels, width, area.x0, area.x1);
    SeenSpan(expected.y0, expected.y1, fullHeight, levels, height, area.y0, area.y1);
    return area;
}

// The window is given on the full-size grid; Grok delivers it at the level decoded.
bool SetWindow(grk_codec& codec, const grk_image& image, uint32_t levels, const SeenArea& seen) {
    const uint64_t step = uint64_t{1} << levels;
    const auto onGrid = [&](uint32_t origin, uint32_t end, uint32_t at) {
        return static_cast<float>(std::min<uint64_t>(origin + at * step, end));
    };
    return grk_decompress_set_window(&codec, onGrid(image.x0, image.x1, seen.x0), onGrid(image.y0, image.y1, seen.y0),
                                     onGrid(image.x0, image.x1, seen.x1), onGrid(image.y0, image.y1, seen.y1));
}

// Every byte is written, padding included.
int32_t DeliverWhole(const grk_image& grid, std::span<const ComponentMap> maps, int depth, HostBitmap& out) {
    const auto width = static_cast<int32_t>(grid.x1 - grid.x0), height = static_cast<int32_t>(grid.y1 - grid.y0);
    if (const int32_t status = detail::CreateBitmap(out, width, height, depth, detail::Contents::Unset);
        status != kSuccess)
        return status;
    // The codec goes once the rows are written: a large image's samples are
    // given back as they are converted, so they and the bitmap are not both
    // resident whole.
    if (SamplesWorthGivingBack(maps))
        WriteSamplesGivingBack(grid, maps, out);
    else
        WriteSampleRows(grid, maps, out, 0, out.height);
    return kSuccess;
}

// The window's rows only, in storage of their own: the image's other rows
// read cleared and are never written, so a window costs the memory of its
// rows, not of the whole image. Its columns outside the window repeat the
// window's edge samples (the component's columns are clamped).
int32_t DeliverWindowRows(const grk_image& grid, std::span<const ComponentMap> maps, const SeenArea& seen,
                          int depth, HostBitmap& out) {
    const auto width = static_cast<int32_t>(grid.x1 - grid.x0), height = static_cast<int32_t>(grid.y1 - grid.y0);
    const auto first = static_cast<int32_t>(seen.y0), rows = static_cast<int32_t>(seen.y1 - seen.y0);
    detail::ScratchBitmap band;
    if (const int32_t status = detail::CreateBitmap(band.record, width, rows, depth, detail::Contents::Unset);
        status != kSuccess)
        return status;
    // The band's row 0 is the image's row `first` on the grid.
    grk_image bandGrid = grid;
    bandGrid.y0 = grid.y0 + seen.y0;
    bandGrid.y1 = bandGrid.y0 + seen.y1 - seen.y0;
    WriteSampleRows(bandGrid, maps, band.record, 0, rows);
    return detail::CreateBandedBitmap(out, width, height, depth, band.record, first);
}

}  // namespace

int32_t DecodeJpeg2000(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out) {
    const int32_t status = DecodeWithGrok(data, expected, out);
    detail::TrimAfterDecode();
    return status;
}

namespace {

int32_t DecodeWithGrok(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out) {
    if (const int32_t status = CheckJpeg2000Complete(data); status != kSuccess) return status;
    EnsureGrok();

    grk_stream_params stream{};
    stream.buf = const_cast<uint8_t*>(data.data());  // Grok only reads it
    stream.len = data.size();
    grk_header_info header{};
    CodecPtr codec = OpenCodec(stream, 0, header);
    if (!codec) return kDecodeFailed;

    const grk_image* image = grk_decompress_get_composited_image(codec.get());
    if (!image || image->numcomps == 0 || image->x1 <= image->x0 || image->y1 <= image->y0)
        return kDecodeFailed;
    const uint32_t fullWidth = image->x1 - image->x0;
    const uint32_t fullHeight = image->y1 - image->y0;
    if ((expected.width && expected.width != fullWidth) ||
        (expected.height && expected.height != fullHeight))
        return kSizeMismatch;
    // Only an image known to be the one the caller describes is reduced.
    const uint32_t levels =
        expected.width && expected.height
            ? LevelsToDiscard(image->x0, image->y0, image->x1, image->y1, header.numresolutions,
                              expected.neededWidth, expected.neededHeight)
            : 0;
    if (levels > 0) {
        // The levels to discard are fixed when the codec is made.
        codec = OpenCodec(stream, levels, header);
        if (!codec) return kDecodeFailed;
        image = grk_decompress_get_composited_image(codec.get());
        if (!image || image->x1 - image->x0 != fullWidth || image->y1 - image->y0 != fullHeight)
            return kDecodeFailed;
    }
    const uint32_t width = ReducedSpan(image->x0, image->x1, levels);
    const uint32_t height = ReducedSpan(image->y0, image->y1, levels);
    // A window is only taken for an image known to be the one the caller described.
    // Grok takes the window as floats, exact up to 2^24.
    bool windowed = expected.windowed && expected.width && expected.height &&
                          image->x1 <= kMostWindowCoordinate && image->y1 <= kMostWindowCoordinate;
    SeenArea seen = windowed ? SeenAreaOf(expected, fullWidth, fullHeight, levels, width, height)
                             : SeenArea{0, 0, width, height};
    // Grok decodes a window more slowly per sample than the whole image:
    // a window of more than half the image is decoded whole.
    if (windowed && !seen.Empty() &&
        uint64_t{seen.x1 - seen.x0} * (seen.y1 - seen.y0) * kMostWindowShare > uint64_t{width} * height) {
        windowed = false;
        seen = SeenArea{0, 0, width, height};
    }
    const uint32_t originX = image->x0, originY = image->y0;
    const bool colour = image->numcomps >= 3;  // a fourth (alpha) component is dropped
    const int depth = colour ? 24 : 8;
    if (width > INT32_MAX || height > INT32_MAX) return kTooManyPixels;
    // Taken before the bitmap is checked, so the two together fit the budget.
    const uint64_t fullWorkingBytes = GrokWorkspaceBytes(*image, levels);
    const uint64_t workingBytes =
        windowed ? fullWorkingBytes / (uint64_t{width} * height) * (uint64_t{seen.x1 - seen.x0} * (seen.y1 - seen.y0))
                 : fullWorkingBytes;
    const Workspace workspace(workingBytes);
    if (!workspace.held()) return kOverBudget;
    if (const int32_t status = detail::CheckBitmapSize(static_cast<int32_t>(width),
                                                       static_cast<int32_t>(height), depth);
        status != kSuccess)
        return status;

    if (windowed && seen.Empty()) {
        // Nothing of it is seen: its size is all the page needs of it.
        CountWindowedDecode();
        detail::ScratchBitmap none;
        return detail::CreateBandedBitmap(out, static_cast<int32_t>(width), static_cast<int32_t>(height), depth,
                                          none.record, 0);
    }
    if (windowed && !SetWindow(*codec, *image, levels, seen)) return kDecodeFailed;
    const uint64_t trimsBefore = detail::TrimsSoFar();
    if (!grk_decompress(codec.get(), nullptr)) return kDecodeFailed;
    detail::TrimAfterLargeDecode(workingBytes, trimsBefore);
    image = grk_decompress_get_composited_image(codec.get());
    // A palette or channel definition applied while decoding may change the
    // components; the image must still be what was checked above.
    const size_t channels = colour ? 3 : 1;
    if (!image || !image->comps || image->numcomps < channels) return kDecodeFailed;
    if (!windowed && (image->x1 - image->x0 != fullWidth || image->y1 - image->y0 != fullHeight))
        return kDecodeFailed;
    // Grok keeps the full reference grid in the image and reduces only the
    // components; the rows are laid out on the grid at the decoded level.
    grk_image grid = *image;
    grid.x0 = ReducedCoordinate(originX, levels);
    grid.y0 = ReducedCoordinate(originY, levels);
    grid.x1 = grid.x0 + width;
    grid.y1 = grid.y0 + height;

    const int greyBits = expected.greyLevelBits >= 1 && expected.greyLevelBits <= 8
                             ? expected.greyLevelBits : 8;
    const auto maps = MapComponents(grid, channels, colour ? 8 : greyBits);
    if (!maps) return kDecodeFailed;

    if (const int32_t status = windowed ? DeliverWindowRows(grid, *maps, seen, depth, out)
                                        : DeliverWhole(grid, *maps, depth, out);
        status != kSuccess)
        return status;
    if (levels > 0) detail::CountReducedDecode();
    if (windowed) CountWindowedDecode();
    return kSuccess;
}

}  // namespace
}  // namespace toolkit::codecs
