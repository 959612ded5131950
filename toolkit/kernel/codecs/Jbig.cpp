// SPDX-License-Identifier: MIT
// JBIG (T.82) bi-level data through jbigkit.
extern "C" {  // the header declares no C linkage of its own
#include <jbig.h>
}

#include <array>
#include <cstring>

#include "BitmapStore.h"
#include "Decoders.h"
#include "RowPadding.h"
#include "Workspace.h"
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

void WriteBig32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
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
    // jbigkit sizes its planes and its line loop by the header's height, so
    // a header taller than declared is a memory and time bomb. A stream of
    // variable length may announce more lines than it holds and end early
    // with NEWLEN; it is decoded with the declared height in its header.
    std::array<uint8_t, kHeaderBytes> header;
    std::memcpy(header.data(), data.data(), kHeaderBytes);
    if (ReadBig32(header.data() + 8) > layout.height) {
        if ((header[19] & JBG_VLENGTH) == 0) return kSizeMismatch;
        WriteBig32(header.data() + 8, layout.height);
    }

    // jbigkit holds the whole image while it decodes, and with resolution
    // layers the next lower one too, before this copies it out.
    const uint64_t planeBytes = uint64_t((layout.width + 7) / 8) * layout.height;
    const Workspace workspace(header[1] > header[0] ? planeBytes + planeBytes / 2 : planeBytes);
    if (!workspace.held()) return kOverBudget;
    if (const int32_t status = detail::CheckBitmapSize(width, height, 1); status != kSuccess)
        return status;

    JbigDecoder decoder;
    jbg_dec_maxsize(decoder.get(), layout.width, layout.height);
    size_t used = 0;
    int result = jbg_dec_in(decoder.get(), header.data(), header.size(), &used);
    if (result == JBG_EAGAIN && data.size() > kHeaderBytes)
        result = jbg_dec_in(decoder.get(), const_cast<unsigned char*>(data.data()) + kHeaderBytes,
                            data.size() - kHeaderBytes, &used);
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
