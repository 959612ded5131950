// SPDX-License-Identifier: MIT
// JPEG through libjpeg-turbo. Its errors end the decode by longjmp back to
// the one setjmp here; nothing with a destructor lives across it.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "BitmapStore.h"
#include "Decoders.h"
#include "Levels.h"
#include "RowPadding.h"
#include "Ledger.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int32_t status;
    uint64_t reserved;  // budget taken for libjpeg's own buffers, returned on every exit
};

[[noreturn]] void Abandon(j_common_ptr info, int32_t status) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->status = status;
    std::longjmp(errors->jump, 1);
}

[[noreturn]] void ExitWithStatus(j_common_ptr info) { Abandon(info, kDecodeFailed); }

// libjpeg only warns when data ends early or is damaged, and then fills in
// grey; such an image is not what the file holds, so it fails here.
void EmitMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    switch (info->err->msg_code) {
        case JWRN_JPEG_EOF:
            Abandon(info, kTruncated);
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
            Abandon(info, kDecodeFailed);
        default:
            return;
    }
}

void Quiet(j_common_ptr) {}

// Grey levels at a declared depth below 8, as for JPEG 2000.
void DeliverGreyLevels(HostBitmap& out, int levelBits) {
    const auto table = LevelTable(8, levelBits);
    for (int32_t y = 0; y < out.height; ++y) {
        uint8_t* row = detail::Row(out, y);
        for (int32_t x = 0; x < out.width; ++x) row[x] = table[row[x]];
    }
}

uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
    uint64_t bytes = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& c = info.comp_info[i];
        bytes += uint64_t{c.width_in_blocks} * c.height_in_blocks * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

uint64_t RowBufferBytes(const jpeg_decompress_struct& info) {
    uint64_t bytes = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& c = info.comp_info[i];
        // The main buffer holds three block-row groups for context; the up-sampler one more.
        bytes += uint64_t{c.width_in_blocks} * DCTSIZE * c.v_samp_factor * DCTSIZE * 4;
    }
    return bytes + uint64_t{info.image_width} * info.max_v_samp_factor * 3 * 2 + (64u << 10);
}

int32_t ReadImage(jpeg_decompress_struct& info, std::span<const uint8_t> data,
                  const Expected& expected, HostBitmap& out) {
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return kDecodeFailed;  // tables only
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        return kUnsupportedCoding;
    const bool grey = info.num_components == 1;
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    if ((expected.width && expected.width != info.image_width) ||
        (expected.height && expected.height != info.image_height))
        return kSizeMismatch;
    const auto width = static_cast<int32_t>(info.image_width);
    const auto height = static_cast<int32_t>(info.image_height);
    const int depth = grey ? 8 : 24;

    // An image of several scans (every progressive one) keeps every
    // coefficient of the image until its last scan: 64 of 16 bits per block
    // of each component. Every image has row buffers besides: a few block
    // rows of each component and the up-sampled rows.
    auto* errors = reinterpret_cast<ErrorManager*>(info.err);
    const uint64_t coefficients = jpeg_has_multiple_scans(&info) ? CoefficientBytes(info) : 0;
    const uint64_t workspace = coefficients + RowBufferBytes(info);
    if (!detail::ReserveBytes(workspace)) return kOverBudget;
    errors->reserved = workspace;
    // libjpeg gives up, rather than allocate, an image array beyond this.
    info.mem->max_memory_to_use = long(std::min<uint64_t>(workspace + (1u << 20), LONG_MAX));
    if (const int32_t status = detail::CheckBitmapSize(width, height, depth); status != kSuccess)
        return status;
    jpeg_start_decompress(&info);
    if (info.output_width != info.image_width || info.output_height != info.image_height ||
        info.output_components != (grey ? 1 : 3))
        return kDecodeFailed;
    if (const int32_t status = detail::CreateBitmap(out, width, height, depth); status != kSuccess)
        return status;
    while (info.output_scanline < info.output_height) {
        const auto y = static_cast<int32_t>(info.output_scanline);
        JSAMPROW row = detail::Row(out, y);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) return kTruncated;
        ClearRowPadding(out, y);
    }
    jpeg_finish_decompress(&info);
    if (grey && expected.greyLevelBits >= 1 && expected.greyLevelBits < 8)
        DeliverGreyLevels(out, expected.greyLevelBits);
    return kSuccess;
}

}  // namespace

int32_t DecodeJpeg(std::span<const uint8_t> data, const Expected& expected, HostBitmap& out) {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ExitWithStatus;
    errors.base.emit_message = EmitMessage;
    errors.base.output_message = Quiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        detail::ReturnBytes(errors.reserved);
        return errors.status;
    }
    jpeg_create_decompress(&info);
    const int32_t status = ReadImage(info, data, expected, out);
    jpeg_destroy_decompress(&info);
    detail::ReturnBytes(errors.reserved);
    return status;
}

}  // namespace toolkit::codecs
