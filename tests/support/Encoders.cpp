// SPDX-License-Identifier: MIT
#include "Encoders.h"

#include <grok.h>
extern "C" {  // the header declares no C linkage of its own
#include <jbig.h>
}
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace testsupport {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("encoder: " + what); }

// The product passed as need is computed in 64 bits by callers, so large dimensions do not wrap
// before the comparison. Surplus input is accepted; only a shortage throws.
void CheckSize(size_t have, uint64_t need, const char* what) {
    if (have < need) Fail(std::string(what) + ": too few input bytes");
}

struct GrokUnref {
    void operator()(grk_object* object) const { grk_object_unref(object); }
};

// Counts resolution levels, full size included, while halving the shorter side still leaves at
// least one sample, up to 6. With tiles the tile size bounds the side. A side of 10 gives 4, since
// 10 >> 3 is 1 but 10 >> 4 is 0; a side of 32 or more reaches 6.
uint8_t ResolutionsFor(uint32_t width, uint32_t height, uint32_t tileSize) {
    uint32_t side = std::min(width, height);
    if (tileSize) side = std::min(side, tileSize);
    uint8_t levels = 1;
    while (levels < 6 && (side >> levels) >= 1) ++levels;
    return levels;
}

// Grok 10.0 compresses only to a file: a private temporary one, read back
// whole and removed.
class TemporaryFile {
public:
    // mkstemp creates the file and overwrites the X's in path_ with the unique name, so the string
    // must be writable. Only the name is needed afterwards, so the descriptor is closed at once.
    // An empty TMPDIR counts as unset.
    TemporaryFile() {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/jpm-encoder-XXXXXX";
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) Fail("cannot make a temporary file");
        ::close(fd);
    }
    ~TemporaryFile() { std::remove(path_.c_str()); }
    // Each object owns its file; a copy would remove the same path a second time.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const char* path() const { return path_.c_str(); }
    // Call this only once the codec has been released, as before that the file may be incomplete.
    // An empty file is treated as a failed encode.
    std::vector<uint8_t> Contents() const {
        std::ifstream in(path_, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) Fail("JPEG 2000: no output");
        return bytes;
    }

private:
    std::string path_;
};

template <typename Sample>
std::vector<uint8_t> EncodeJ2kSamples(std::span<const Sample> samples, uint32_t width,
                                      uint32_t height, uint16_t components, uint8_t precision,
                                      const J2kOptions& options) {
    if (width == 0 || height == 0 || components == 0 || precision < 1 || precision > 16)
        Fail("JPEG 2000: bad image shape");
    const uint64_t count = uint64_t{width} * height * components;
    CheckSize(samples.size(), count, "JPEG 2000");

    std::vector<grk_image_comp> comps(components);
    for (uint16_t i = 0; i < components; ++i) {
        // Subsampled sizes round up so that an odd last column or row keeps its sample: width 5
        // gives 3 samples, taken from x = 0, 2 and 4, which all lie inside the image.
        const uint8_t step = options.subsampleAfterFirst && i > 0 ? 2 : 1;
        comps[i].dx = comps[i].dy = step;
        comps[i].w = (width + step - 1) / step;
        comps[i].h = (height + step - 1) / step;
        comps[i].prec = precision;
    }
    // The image is reference counted through its embedded obj, so the deleter drops a reference
    // instead of freeing the memory.
    std::unique_ptr<grk_image, void (*)(grk_image*)> image(
        grk_image_new(components, comps.data(), components >= 3 ? GRK_CLRSPC_SRGB : GRK_CLRSPC_GRAY),
        [](grk_image* i) { grk_object_unref(&i->obj); });
    if (!image) Fail("JPEG 2000: no image");
    image->x0 = image->y0 = 0;
    image->x1 = width;
    image->y1 = height;
    for (uint16_t c = 0; c < components; ++c) {
        const grk_image_comp& comp = image->comps[c];
        if (!comp.data) Fail("JPEG 2000: no component data");
        // Rows in Grok's buffer are stride samples apart, which can be more than comp.w, so the
        // destination index must use stride. The source index scales back to full-size
        // coordinates: with width 4, 3 components, step 2 and c = 1, the sample at (1, 1) comes
        // from pixel (2, 2), index (2 * 4 + 2) * 3 + 1 = 31.
        for (uint32_t y = 0; y < comp.h; ++y)
            for (uint32_t x = 0; x < comp.w; ++x)
                comp.data[uint64_t{y} * comp.stride + x] =
                    samples[(uint64_t{y * comp.dy} * width + x * comp.dx) * components + c];
    }

    grk_cparameters params;
    grk_compress_set_default_params(&params);
    params.cod_format = options.jp2 ? GRK_FMT_JP2 : GRK_FMT_J2K;
    params.irreversible = !options.reversible;
    // The component transform mixes the first three components sample by sample, so they must have
    // equal dimensions; subsampling therefore turns it off.
    params.mct = components >= 3 && !options.subsampleAfterFirst ? 1 : 0;
    params.numresolution = ResolutionsFor(width, height, options.tileSize);
    if (options.tileSize) {
        params.tile_size_on = true;
        params.t_width = params.t_height = options.tileSize;
    }
    // The ratio counts only for irreversible coding. A lossy request with ratio 0 keeps the
    // library's default rate settings.
    if (!options.reversible && options.ratio > 0) {
        params.numlayers = 1;
        params.layer_rate[0] = options.ratio;
        params.allocationByRateDistoration = true;
    }

    // Declared before the codec so that it is destroyed after it: if compression throws, the codec
    // lets go of the file before the file is removed.
    const TemporaryFile output;
    grk_stream_params stream{};
    stream.file = output.path();
    std::unique_ptr<grk_codec, GrokUnref> codec(grk_compress_init(&stream, &params, image.get()));
    if (!codec) Fail("JPEG 2000: compressor refused the parameters");
    if (!grk_compress(codec.get(), nullptr)) Fail("JPEG 2000: compression failed");
    codec.reset();  // flushes and closes the file
    return output.Contents();
}

// A growing TIFF file in memory.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    // Kept apart from bytes.size(), since libtiff seeks back and forth and may seek beyond the end
    // before writing.
    uint64_t position = 0;
};

// Gives a short count when fewer bytes remain than asked for, and 0 at or past the end.
tmsize_t MemRead(thandle_t h, void* buffer, tmsize_t count) {
    auto* f = static_cast<MemoryFile*>(h);
    if (count <= 0 || f->position >= f->bytes.size()) return 0;
    const size_t n = std::min<uint64_t>(static_cast<uint64_t>(count), f->bytes.size() - f->position);
    std::memcpy(buffer, f->bytes.data() + f->position, n);
    f->position += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t MemWrite(thandle_t h, void* buffer, tmsize_t count) {
    auto* f = static_cast<MemoryFile*>(h);
    if (count <= 0) return 0;
    const auto n = static_cast<size_t>(count);
    // Grows only when the write passes the end. After a seek beyond the end the gap is filled with
    // zeros; a write inside the file overwrites in place, as when libtiff goes back to patch the
    // directory offset.
    if (f->bytes.size() < f->position + n) f->bytes.resize(f->position + n);
    std::memcpy(f->bytes.data() + f->position, buffer, n);
    f->position += n;
    return count;
}
// toff_t is unsigned, so a negative relative offset arrives wrapped and the addition wraps it back
// to the right position. Seeking never resizes the file.
toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    const uint64_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->bytes.size() : 0;
    f->position = base + offset;
    return f->position;
}
// Nothing to release: the caller owns the MemoryFile, and its bytes must outlive the TIFF handle
// so that ReadStrip can reopen them.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Returning 0 reports that mapping is unavailable, which leaves libtiff to use MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenMemory(MemoryFile& file, const char* mode) {
    // Writing leaves the position wherever libtiff stopped, so each opening starts again from the
    // beginning.
    file.position = 0;
    return TIFFClientOpen("fixture", mode, &file, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                          MemMap, MemUnmap);
}

void WriteFaxTiff(MemoryFile& file, std::span<const uint8_t> bits, uint32_t width, uint32_t height,
                  FaxKind kind) {
    TIFF* tif = OpenMemory(file, "w");
    if (!tif) Fail("fax: cannot open TIFF writer");
    // MHWithEol and MR share the Group 3 scheme here and are told apart by the GROUP3OPTIONS tag
    // set below.
    const uint16_t compression = kind == FaxKind::MH    ? COMPRESSION_CCITTRLE
                                 : kind == FaxKind::MMR ? COMPRESSION_CCITTFAX4
                                                        : COMPRESSION_CCITTFAX3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // With zero meaning white, the input's 1 = black bits go in without inversion.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // All rows go into a single strip, because ReadStrip returns strip 0 as the complete coded
    // image.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    if (kind == FaxKind::MR) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
    if (kind == FaxKind::MHWithEol) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
    const size_t rowBytes = (width + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y) {
        std::memcpy(row.data(), bits.data() + y * rowBytes, rowBytes);  // libtiff may scribble
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    // Closing flushes the strip and writes the directory, without which the file could not be
    // reopened. It comes before the failure check so that the handle is freed either way.
    TIFFClose(tif);
    if (!ok) Fail("fax: libtiff refused a row");
}

std::vector<uint8_t> ReadStrip(MemoryFile& file) {
    TIFF* tif = OpenMemory(file, "rm");
    if (!tif) Fail("fax: cannot reopen the TIFF");
    // The raw calls return the strip as stored, still coded, which strips off the TIFF wrapping
    // without decoding.
    const tmsize_t size = TIFFRawStripSize(tif, 0);
    std::vector<uint8_t> strip(size > 0 ? static_cast<size_t>(size) : 0);
    const bool ok = size > 0 && TIFFReadRawStrip(tif, 0, strip.data(), size) == size;
    TIFFClose(tif);
    if (!ok) Fail("fax: cannot read the strip back");
    return strip;
}

// The encoder delivers its output in pieces, so each call appends; file is the vector given to
// jbg_enc_init.
void AppendJbig(unsigned char* start, size_t length, void* file) {
    auto* out = static_cast<std::vector<uint8_t>*>(file);
    out->insert(out->end(), start, start + length);
}

// libjpeg requires that error_exit does not return. The exception carries the formatted message to
// EncodeJpeg's handler.
[[noreturn]] void JpegFail(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    Fail(std::string("JPEG: ") + message);
}

}  // namespace

std::vector<uint8_t> EncodeJ2k(std::span<const uint16_t> samples, uint32_t width, uint32_t height,
                               uint16_t components, uint8_t precision, const J2kOptions& options) {
    return EncodeJ2kSamples(samples, width, height, components, precision, options);
}

std::vector<uint8_t> EncodeJ2k(std::span<const uint8_t> samples, uint32_t width, uint32_t height,
                               uint16_t components, uint8_t precision, const J2kOptions& options) {
    return EncodeJ2kSamples(samples, width, height, components, precision, options);
}

std::vector<uint8_t> EncodeFax(std::span<const uint8_t> bits, uint32_t width, uint32_t height,
                               FaxKind kind) {
    if (width == 0 || height == 0) Fail("fax: empty image");
    // Rows are padded to whole bytes: a width of 10 takes 2 bytes a row, so 3 rows need 6 bytes.
    CheckSize(bits.size(), uint64_t{(width + 7) / 8} * height, "fax");
    MemoryFile file;
    WriteFaxTiff(file, bits, width, height, kind);
    return ReadStrip(file);
}

std::vector<uint8_t> EncodeJbig(std::span<const uint8_t> bits, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) Fail("JBIG: empty image");
    CheckSize(bits.size(), uint64_t{(width + 7) / 8} * height, "JBIG");
    // jbg_enc_init takes non-const planes, so the encoder gets its own copy, cut to the exact
    // image size.
    std::vector<uint8_t> plane(bits.begin(), bits.begin() + (width + 7) / 8 * size_t{height});
    unsigned char* planes[] = {plane.data()};
    std::vector<uint8_t> out;
    jbg_enc_state state;
    // The encoder keeps the pointers to planes and out, so both must live until jbg_enc_free. Data
    // reaches out during jbg_enc_out.
    jbg_enc_init(&state, width, height, 1, planes, AppendJbig, &out);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    if (out.empty()) Fail("JBIG: no output");
    return out;
}

std::vector<uint8_t> EncodeJpeg(std::span<const uint8_t> samples, uint32_t width, uint32_t height,
                                int components, int quality) {
    if (width == 0 || height == 0 || (components != 1 && components != 3))
        Fail("JPEG: bad image shape");
    CheckSize(samples.size(), uint64_t{width} * height * components, "JPEG");
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // jpeg_std_error fills in every handler, so error_exit is replaced after it, and both come
    // before jpeg_create_compress, which can already report errors.
    info.err = jpeg_std_error(&errors);
    errors.error_exit = JpegFail;
    jpeg_create_compress(&info);
    // Declared outside the try block so that the handler can free whatever libjpeg has allocated
    // by then.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> out;
    try {
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = width;
        info.image_height = height;
        info.input_components = components;
        // jpeg_set_defaults derives its settings from the input colour space, so this must come
        // first; the quality follows because the defaults would overwrite it.
        info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        const size_t rowBytes = size_t{width} * components;
        while (info.next_scanline < height) {
            // libjpeg's row type is not const although it only reads the row. next_scanline
            // advances with each row written and so drives the loop.
            auto* row = const_cast<JSAMPLE*>(samples.data() + info.next_scanline * rowBytes);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        // The buffer pointer and size are final only after jpeg_finish_compress, as the buffer may
        // be reallocated while it grows.
        out.assign(buffer, buffer + size);
    } catch (...) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw;
    }
    jpeg_destroy_compress(&info);
    // Destroying the compressor does not free the jpeg_mem_dest buffer; that belongs to the caller
    // and was allocated with malloc.
    std::free(buffer);
    return out;
}

}  // namespace testsupport
