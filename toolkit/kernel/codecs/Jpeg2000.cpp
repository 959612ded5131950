// SPDX-License-Identifier: MIT
// JPEG 2000 codestreams and JP2 files through Grok, decoded from memory.
#include <grok.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BitmapStore.h"
#include "Decoders.h"
#include "GrokLibrary.h"
#include "Jpeg2000Reduce.h"
#include "Jpeg2000Structure.h"
#include "Jpeg2000Samples.h"
#include "Ledger.h"
#include "PageMemory.h"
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

uint64_t GrokWorkspaceBytes(const grk_image& image) {
    uint64_t samples = 0;
    const uint64_t width = image.x1 - image.x0, height = image.y1 - image.y0;
    for (uint32_t i = 0; i < image.numcomps && image.comps; ++i) {
        const grk_image_comp& c = image.comps[i];
        const uint64_t dx = c.dx ? c.dx : 1, dy = c.dy ? c.dy : 1;
        samples += ((width + dx - 1) / dx) * ((height + dy - 1) / dy);
    }
    return samples * kGrokBytesPerSample;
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
    const bool colour = image->numcomps >= 3;  // a fourth (alpha) component is dropped
    const int depth = colour ? 24 : 8;
    if (width > INT32_MAX || height > INT32_MAX) return kTooManyPixels;
    // Taken before the bitmap is checked, so the two together fit the budget.
    const uint64_t workingBytes = GrokWorkspaceBytes(*image);
    const Workspace workspace(workingBytes);
    if (!workspace.held()) return kOverBudget;
    if (const int32_t status = detail::CheckBitmapSize(static_cast<int32_t>(width),
                                                       static_cast<int32_t>(height), depth);
        status != kSuccess)
        return status;

    const uint64_t trimsBefore = detail::TrimsSoFar();
    if (!grk_decompress(codec.get(), nullptr)) return kDecodeFailed;
    detail::TrimAfterLargeDecode(workingBytes, trimsBefore);
    image = grk_decompress_get_composited_image(codec.get());
    // A palette or channel definition applied while decoding may change the
    // components; the image must still be what was checked above.
    const size_t channels = colour ? 3 : 1;
    if (!image || !image->comps || image->numcomps < channels ||
        image->x1 - image->x0 != fullWidth || image->y1 - image->y0 != fullHeight)
        return kDecodeFailed;
    // Grok keeps the full reference grid in the image and reduces only the
    // components; the rows are laid out on the grid at the decoded level.
    grk_image grid = *image;
    grid.x0 = ReducedCoordinate(image->x0, levels);
    grid.y0 = ReducedCoordinate(image->y0, levels);
    grid.x1 = grid.x0 + width;
    grid.y1 = grid.y0 + height;

    const int greyBits = expected.greyLevelBits >= 1 && expected.greyLevelBits <= 8
                             ? expected.greyLevelBits : 8;
    const auto maps = MapComponents(grid, channels, colour ? 8 : greyBits);
    if (!maps) return kDecodeFailed;

    // Every byte is written below, padding included.
    if (const int32_t status =
            detail::CreateBitmap(out, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                 depth, detail::Contents::Unset);
        status != kSuccess)
        return status;
    WriteSamples(grid, *maps, out);
    if (levels > 0) detail::CountReducedDecode();
    return kSuccess;
}

}  // namespace
}  // namespace toolkit::codecs
