// JBIG (T.82) bi-level data through jbigkit.
extern "C" {  // the header declares no C linkage of its own
#include <jbig.h>
}

#include <cstring>

#include "BitmapStore.h"
#include "Decoders.h"
#include "RowPadding.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {
namespace {

constexpr size_t kHeaderBytes = 20;  // the bi-level image header

class JbigDecoder {
public:
    JbigDecoder() { jbg_dec_init(&state_); }
    ~JbigDecoder() { jbg_dec_free(&state_); }
    JbigDecoder(const JbigDecoder&) = delete;
    JbigDecoder& operator=(const JbigDecoder&) = delete;
    jbg_dec_state* get() { return &state_; }

private:
    jbg_dec_state state_{};
};

uint32_t ReadBig32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

int32_t DecodeJbig(std::span<const uint8_t> data, const RawLayout& layout, HostBitmap& out) {
    if (layout.width == 0 || layout.height == 0 || layout.width > INT32_MAX || layout.height > INT32_MAX)
        return kBadArgument;
    if (layout.bitsPerPixel != 1) return kBadDepth;
    const auto width = static_cast<int32_t>(layout.width);
    const auto height = static_cast<int32_t>(layout.height);
    if (const int32_t status = detail::CheckBitmapSize(width, height, 1); status != kSuccess)
        return status;
    if (data.size() < kHeaderBytes) return kTruncated;
    // The header names planes and width before jbigkit allocates anything.
    if (data[2] != 1) return kBadDepth;
    if (ReadBig32(data.data() + 4) != layout.width) return kSizeMismatch;

    JbigDecoder decoder;
    // Images larger than declared are refused by jbigkit itself.
    jbg_dec_maxsize(decoder.get(), layout.width, layout.height);
    size_t used = 0;
    const int result = jbg_dec_in(decoder.get(), const_cast<unsigned char*>(data.data()),
                                  data.size(), &used);
    const int kind = result & ~0x0F;  // the low bits only locate the fault
    if (kind == JBG_EAGAIN) return kTruncated;
    if (kind == JBG_ENOMEM) return kSizeMismatch;
    if (kind != JBG_EOK) return kDecodeFailed;
    if (jbg_dec_getplanes(decoder.get()) != 1) return kBadDepth;
    if (jbg_dec_getwidth(decoder.get()) != layout.width ||
        jbg_dec_getheight(decoder.get()) != layout.height)
        return kSizeMismatch;
    const uint8_t* image = jbg_dec_getimage(decoder.get(), 0);
    if (!image) return kDecodeFailed;

    if (const int32_t status = detail::CreateBitmap(out, width, height, 1); status != kSuccess)
        return status;
    const size_t rowBytes = (layout.width + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(detail::Row(out, y), image + static_cast<size_t>(y) * rowBytes, rowBytes);
        ClearRowPadding(out, y);
    }
    return kSuccess;
}

}  // namespace toolkit::codecs
