// SPDX-License-Identifier: MIT
// MH, MR (T.4) and MMR (T.6) data through libtiff's fax codec, reading a
// one-strip TIFF that wraps the data in memory.
#include <tiffio.h>

#include <bit>
#include <memory>

#include "BitmapStore.h"
#include "Decoders.h"
#include "MemoryTiff.h"
#include "RowPadding.h"
#include "Workspace.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {
namespace {

// T.4 data opens with an EOL code (eleven zero bits, then a one); data
// without EOLs is read as libtiff's byte-aligned CCITT RLE variant.
bool StartsWithEol(std::span<const uint8_t> data) {
    size_t zeros = 0;
    for (const uint8_t byte : data) {
        zeros += static_cast<size_t>(std::countl_zero(byte));
        if (byte != 0) return zeros >= 11;
    }
    return false;
}

FaxStrip StripFor(FaxKind kind, std::span<const uint8_t> data, const RawLayout& layout) {
    switch (kind) {
        case FaxKind::ModifiedHuffman:
            if (StartsWithEol(data)) return {layout.width, layout.height, COMPRESSION_CCITTFAX3, 0};
            return {layout.width, layout.height, COMPRESSION_CCITTRLE, 0};
        case FaxKind::ModifiedRead:
            return {layout.width, layout.height, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING};
        case FaxKind::ModifiedModifiedRead:
            break;
    }
    return {layout.width, layout.height, COMPRESSION_CCITTFAX4, 0};
}

struct Source {
    const MemoryTiff* tiff;
    uint64_t position = 0;
    bool complained = false;  // libtiff reported an error or warning
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t count) {
    auto* s = static_cast<Source*>(h);
    if (count <= 0) return 0;
    const size_t n = s->tiff->Read(s->position, buffer, static_cast<size_t>(count));
    s->position += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<Source*>(h);
    const uint64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->tiff->Size() : 0;
    s->position = base + offset;
    return s->position;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Source*>(h)->tiff->Size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Every message from libtiff here means damaged data.
int Complaint(TIFF*, void* user, const char*, const char*, va_list) {
    static_cast<Source*>(user)->complained = true;
    return 1;
}

struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

int32_t DecodeFax(std::span<const uint8_t> data, const RawLayout& layout, FaxKind kind,
                  HostBitmap& out) {
    if (layout.width == 0 || layout.height == 0 || layout.width > INT32_MAX || layout.height > INT32_MAX)
        return kBadArgument;
    if (layout.bitsPerPixel != 1) return kBadDepth;
    const auto width = static_cast<int32_t>(layout.width);
    const auto height = static_cast<int32_t>(layout.height);
    if (const int32_t status = detail::CheckBitmapSize(width, height, 1); status != kSuccess)
        return status;
    if (data.empty()) return kTruncated;
    if (data.size() > UINT32_MAX - 4096) return kDecodeFailed;

    // libtiff reads the strip whole and keeps two rows of runs; the bitmap
    // itself is checked against what is left after that.
    const Workspace workspace(data.size() + 16 * uint64_t(layout.width) + 4096);
    if (!workspace.held()) return kOverBudget;
    if (const int32_t status = detail::CheckBitmapSize(width, height, 1); status != kSuccess)
        return status;

    const MemoryTiff tiff(StripFor(kind, data, layout), data);
    Source source{&tiff};
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return kNoMemory;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Complaint, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Complaint, &source);
    std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt("fax", "rm", &source, ReadProc, WriteProc,
                                                            SeekProc, CloseProc, SizeProc, MapProc,
                                                            UnmapProc, options.get()));
    if (!tif) return kDecodeFailed;

    if (const int32_t status = detail::CreateBitmap(out, width, height, 1); status != kSuccess)
        return status;
    for (int32_t y = 0; y < height; ++y) {
        // Stop at the first complaint: the codec is not called again after it failed.
        if (TIFFReadScanline(tif.get(), detail::Row(out, y), static_cast<uint32_t>(y), 0) < 0 ||
            source.complained)
            return kDecodeFailed;
        ClearRowPadding(out, y);
    }
    return kSuccess;
}

}  // namespace toolkit::codecs
