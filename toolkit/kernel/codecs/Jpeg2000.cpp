// JPEG 2000 codestreams and JP2 files through Grok, decoded from memory.
#include <grok.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BitmapStore.h"
#include "Decoders.h"
#include "GrokLibrary.h"
#include "Jpeg2000Reduce.h"
#include "Jpeg2000Structure.h"
#include "Ledger.h"
#include "Levels.h"
#include "RowPadding.h"
#include "Workspace.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {
namespace {

constexpr int kMaxPrecision = 16;
// Grok holds every sample as 32 bits, and its tile and wavelet buffers as
// much again while it decodes.
constexpr uint64_t kGrokBytesPerSample = 8;

struct CodecRelease {
    void operator()(grk_codec* codec) const { grk_object_unref(codec); }
};
using CodecPtr = std::unique_ptr<grk_codec, CodecRelease>;

// One component as it lands in the bitmap: which sample feeds each output
// column, and each level's value at the delivered precision.
struct ComponentMap {
    const grk_image_comp* comp;
    std::vector<uint32_t> columnOf;
    std::vector<uint8_t> levels;
    int32_t offset;  // moves signed samples to unsigned
};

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
                     c.sgnd ? (1 << (c.prec - 1)) : 0};
    for (uint32_t x = 0; x < width; ++x)
        map.columnOf[x] = SampleIndex(image.x0, x, c.dx, c.x0, c.w);
    return map;
}

uint8_t Level(const ComponentMap& map, const int32_t* sampleRow, uint32_t x) {
    const int32_t v = sampleRow[map.columnOf[x]] + map.offset;
    const int32_t top = static_cast<int32_t>(map.levels.size()) - 1;
    return map.levels[static_cast<size_t>(std::clamp(v, 0, top))];
}

void WriteRows(const grk_image& image, std::span<const ComponentMap> maps, HostBitmap& out) {
    const auto width = static_cast<uint32_t>(out.width);
    for (int32_t y = 0; y < out.height; ++y) {
        uint8_t* row = detail::Row(out, y);
        const size_t channels = maps.size();
        for (size_t ch = 0; ch < channels; ++ch) {
            const grk_image_comp& c = *maps[ch].comp;
            const uint32_t sy = SampleIndex(image.y0, static_cast<uint32_t>(y), c.dy, c.y0, c.h);
            const int32_t* samples = c.data + size_t{sy} * c.stride;
            for (uint32_t x = 0; x < width; ++x)
                row[x * channels + ch] = Level(maps[ch], samples, x);
        }
        ClearRowPadding(out, y);
    }
}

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
    // Grok's working buffers (several times the image, spread over its threads'
    // heaps) are free now but still resident; the caller's next step is usually
    // a page-sized resize, so give them back before it. A caller that needs
    // no more than what was delivered shrinks it next, and the buffers serve
    // the next decode.
    const bool shrinksNext =
        status == kSuccess && expected.neededWidth && expected.neededHeight &&
        expected.neededWidth <= static_cast<uint32_t>(out.width) &&
        expected.neededHeight <= static_cast<uint32_t>(out.height);
    if (!shrinksNext) malloc_trim(0);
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
    const Workspace workspace(GrokWorkspaceBytes(*image));
    if (!workspace.held()) return kOverBudget;
    if (const int32_t status = detail::CheckBitmapSize(static_cast<int32_t>(width),
                                                       static_cast<int32_t>(height), depth);
        status != kSuccess)
        return status;

    if (!grk_decompress(codec.get(), nullptr)) return kDecodeFailed;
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
    std::vector<ComponentMap> maps;
    for (size_t ch = 0; ch < channels; ++ch) {
        const grk_image_comp& c = image->comps[ch];
        if (!ComponentUsable(c)) return kDecodeFailed;
        maps.push_back(MapComponent(grid, c, width, colour ? 8 : greyBits));
    }

    if (const int32_t status = detail::CreateBitmap(out, static_cast<int32_t>(width),
                                                    static_cast<int32_t>(height), depth);
        status != kSuccess)
        return status;
    WriteRows(grid, maps, out);
    if (levels > 0) detail::CountReducedDecode();
    return kSuccess;
}

}  // namespace
}  // namespace toolkit::codecs
