// JPEG 2000 codestreams and JP2 files through Grok, decoded from memory.
#include <grok.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BitmapStore.h"
#include "Decoders.h"
#include "GrokLibrary.h"
#include "Jpeg2000Structure.h"
#include "Jpeg2000Samples.h"
#include "PageMemory.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {
namespace {

struct CodecRelease {
    void operator()(grk_codec* codec) const { grk_object_unref(codec); }
};
using CodecPtr = std::unique_ptr<grk_codec, CodecRelease>;

int32_t DecodeWithGrok(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out);

}  // namespace

int32_t DecodeJpeg2000(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out) {
    const int32_t status = DecodeWithGrok(data, expected, out);
    detail::TrimAfterFirstDecodeOfPage();
    return status;
}

namespace {

int32_t DecodeWithGrok(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out) {
    if (const int32_t status = CheckJpeg2000Complete(data); status != kSuccess) return status;
    EnsureGrok();

    grk_decompress_core_params core{};
    grk_decompress_set_default_params(&core);
    grk_stream_params stream{};
    stream.buf = const_cast<uint8_t*>(data.data());  // Grok only reads it
    stream.len = data.size();
    CodecPtr codec(grk_decompress_init(&stream, &core));
    if (!codec) return kDecodeFailed;
    grk_header_info header{};
    if (!grk_decompress_read_header(codec.get(), &header)) return kDecodeFailed;

    const grk_image* image = grk_decompress_get_composited_image(codec.get());
    if (!image || image->numcomps == 0 || image->x1 <= image->x0 || image->y1 <= image->y0)
        return kDecodeFailed;
    const uint32_t width = image->x1 - image->x0;
    const uint32_t height = image->y1 - image->y0;
    if ((expected.width && expected.width != width) || (expected.height && expected.height != height))
        return kSizeMismatch;
    const bool colour = image->numcomps >= 3;  // a fourth (alpha) component is dropped
    const int depth = colour ? 24 : 8;
    if (width > INT32_MAX || height > INT32_MAX) return kTooManyPixels;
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
        image->x1 - image->x0 != width || image->y1 - image->y0 != height)
        return kDecodeFailed;

    const int greyBits = expected.greyLevelBits >= 1 && expected.greyLevelBits <= 8
                             ? expected.greyLevelBits : 8;
    const auto maps = MapComponents(*image, channels, colour ? 8 : greyBits);
    if (!maps) return kDecodeFailed;

    // Every byte is written below, padding included.
    if (const int32_t status =
            detail::CreateBitmap(out, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                 depth, detail::Contents::Unset);
        status != kSuccess)
        return status;
    WriteSamples(*image, *maps, out);
    return kSuccess;
}

}  // namespace
}  // namespace toolkit::codecs
