// SPDX-License-Identifier: MIT
#include "Encode.h"

#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace serve {
namespace {

// Writes a raster as one image file held in a string. Encode turns away a raster without pixels
// and hands the others to one helper by format; the helpers share no state. JPEG, PNG and WebP
// come back from a library call on the whole raster, while TIFF is written row by row through
// callbacks into a TiffMemory. The samples are read as 8-bit rows with no padding between them,
// and a failed library call ends in an empty optional.
constexpr int kJpegQuality = 85;
constexpr float kWebpQuality = 80;

std::optional<std::string> Jpeg(const Raster& raster) {
    const std::unique_ptr<void, decltype(&tjDestroy)> compressor(tjInitCompress(), &tjDestroy);
    if (!compressor) return std::nullopt;
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    const bool grey = raster.channels == 1;
    // The pitch of 0 tells the library that rows follow each other without padding. As bytes
    // starts out null, the library allocates the output itself and stores its address and length.
    const int done = tjCompress2(compressor.get(), raster.samples.data(), static_cast<int>(raster.width), 0,
                                 static_cast<int>(raster.height), grey ? TJPF_GRAY : TJPF_RGB, &bytes, &length,
                                 grey ? TJSAMP_GRAY : TJSAMP_420, kJpegQuality, TJFLAG_FASTDCT);
    // Takes ownership before the result is tested, so a buffer allocated by a failed call is
    // released too.
    const std::unique_ptr<unsigned char, decltype(&tjFree)> owned(bytes, &tjFree);
    if (done != 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::optional<std::string> Png(const Raster& raster) {
    png_image image;
    // libpng's simplified interface needs the structure zeroed and its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = raster.width;
    image.height = raster.height;
    image.format = raster.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer given, this call only works out the size the file needs; the second call
    // writes into a string of that size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, raster.samples.data(), 0, nullptr)) return std::nullopt;
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, raster.samples.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

std::optional<std::string> Webp(const Raster& raster) {
    std::vector<uint8_t> rgb;
    const uint8_t* samples = raster.samples.data();
    if (raster.channels == 1) {
        // The encoder used here takes three channels only, so each grey sample is repeated: 7, 9
        // becomes 7, 7, 7, 9, 9, 9. The copy has to live until the encoder returns, so it is
        // declared outside this block.
        rgb.resize(raster.samples.size() * 3);
        for (size_t k = 0; k < raster.samples.size(); ++k) std::fill_n(&rgb[3 * k], 3, raster.samples[k]);
        samples = rgb.data();
    }
    uint8_t* output = nullptr;
    const size_t length = WebPEncodeRGB(samples, static_cast<int>(raster.width), static_cast<int>(raster.height),
                                        static_cast<int>(raster.width * 3), kWebpQuality, &output);
    const std::unique_ptr<uint8_t, decltype(&WebPFree)> owned(output, &WebPFree);
    if (length == 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(output), length);
}

// libtiff writes through these into a growing string.
struct TiffMemory {
    std::string bytes;
    toff_t position = 0;
};

tsize_t TiffRead(thandle_t, tdata_t, tsize_t) { return 0; }
// Writes at the current position, not always at the end, because libtiff goes back to fill in
// offsets. With 100 bytes held, 4 bytes at position 4 replace bytes 4 to 7 and the length stays
// 100; at position 98 the string grows to 102.
tsize_t TiffWrite(thandle_t handle, tdata_t data, tsize_t size) {
    auto& memory = *static_cast<TiffMemory*>(handle);
    const size_t end = memory.position + static_cast<size_t>(size);
    if (end > memory.bytes.size()) memory.bytes.resize(end);
    std::memcpy(memory.bytes.data() + memory.position, data, static_cast<size_t>(size));
    memory.position = end;
    return size;
}
// SEEK_SET needs no adjustment. Seeking past the end leaves the string as it is; the next write
// fills the gap with zeros through resize.
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto& memory = *static_cast<TiffMemory*>(handle);
    if (whence == SEEK_CUR) offset += memory.position;
    if (whence == SEEK_END) offset += memory.bytes.size();
    memory.position = offset;
    return offset;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffMemory*>(handle)->bytes.size(); }
// Returning 0 tells libtiff that the data cannot be mapped.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

bool WriteTiff(TIFF* tiff, const Raster& raster) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, raster.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, raster.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, raster.channels);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, raster.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // The default strip size depends on the length of a row, so the width, samples and bits have
    // to be set first.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    const size_t rowBytes = size_t{raster.width} * raster.channels;
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < raster.height; ++y) {
        // TIFFWriteScanline takes a writable buffer, so it gets a copy of the row and the const
        // raster stays untouched.
        std::memcpy(row.data(), raster.samples.data() + y * rowBytes, rowBytes);
        if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) return false;
    }
    return TIFFWriteDirectory(tiff) != 0;
}

std::optional<std::string> Tiff(const Raster& raster) {
    TiffMemory memory;
    TIFF* tiff = TIFFClientOpen("memory", "w", &memory, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                TiffMap, TiffUnmap);
    if (!tiff) return std::nullopt;
    const bool written = WriteTiff(tiff, raster);
    // Closing may still write: the bytes are complete only after it.
    TIFFClose(tiff);
    if (!written) return std::nullopt;
    // The explicit move is needed because a member of a local is not moved by a plain return.
    return std::move(memory.bytes);
}

}  // namespace

std::optional<std::string> Encode(const Raster& raster, Format format) {
    if (raster.width == 0 || raster.height == 0) return std::nullopt;
    switch (format) {
    case Format::Jpeg: return Jpeg(raster);
    case Format::Png: return Png(raster);
    case Format::Webp: return Webp(raster);
    case Format::Tiff: return Tiff(raster);
    }
    return std::nullopt;
}

}  // namespace serve
