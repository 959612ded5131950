// SPDX-License-Identifier: MIT
#include "ReadBack.h"

#include <png.h>
#include <tiffio.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace clitest {

// Binary mode and stream buffer iterators keep every byte, including line ends and white space
// that formatted reading would skip. An empty file gives an empty vector; one that cannot be
// opened throws.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Decodes to 8-bit grey or RGB samples whatever depth is stored, so a 1-bit image comes back as 0
// and 255. The stored depth is taken from the header separately.
Image DecodePng(std::span<const uint8_t> bytes) {
    png_image image;
    // libpng needs the structure zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw std::runtime_error("not a PNG");
    // Must be read before the format is overwritten below with the one wanted for output.
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    // The simplified API reports the stored depth through the colour type.
    Image result{static_cast<int>(image.width), static_cast<int>(image.height), colour ? 3 : 1, 0, {}};
    // Set before the buffer is sized, because PNG_IMAGE_SIZE works from this format.
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    result.samples.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, result.samples.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    // Bit depth from the header: byte 24 of the file.
    result.bitDepth = bytes.size() > 24 ? bytes[24] : 0;
    return result;
}

// Gives one image per TIFF directory, in file order. Samples are read as interleaved and as either
// 1 or 8 bits each; the smart pointer closes the file on a throw as well.
std::vector<Image> DecodeTiffPages(const std::filesystem::path& path) {
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tiff) throw std::runtime_error("not a TIFF");
    std::vector<Image> pages;
    // TIFFOpen has already read the first directory, so the loop body comes first and
    // TIFFReadDirectory then moves on, returning 0 after the last.
    do {
        uint32_t width = 0, height = 0;
        uint16_t bits = 0, samplesPerPixel = 0, photometric = 0;
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
        // The defaulted form supplies the standard's value of 1 when a bilevel file leaves out
        // this tag or the next.
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        Image page{static_cast<int>(width), static_cast<int>(height), samplesPerPixel, bits, {}};
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tiff.get())));
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff.get(), line.data(), y, 0) != 1)
                throw std::runtime_error("bad TIFF row");
            for (uint32_t x = 0; x < width * samplesPerPixel; ++x) {
                if (bits == 1) {
                    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by
                    // 5.
                    const bool set = line[x / 8] >> (7 - x % 8) & 1;
                    // Under MINISWHITE a set bit is black, otherwise a clear one is. Both end as 0
                    // for black and 255 for white, the same scale the other decoders use.
                    const bool black = photometric == PHOTOMETRIC_MINISWHITE ? set : !set;
                    page.samples.push_back(black ? 0 : 255);
                } else {
                    page.samples.push_back(line[x]);
                }
            }
        }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tiff.get()));
    return pages;
}

// Walks the chunks up to the image data and returns the first well-formed pHYs, or nothing if
// there is none.
std::optional<PngDensity> ReadPngDensity(std::span<const uint8_t> bytes) {
    // Chunks follow the 8-byte signature: length, type, data, CRC.
    const auto big = [&](size_t at) {
        // PNG stores integers with the high byte first. The casts keep the top byte from being
        // shifted into the sign of an int.
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
               uint32_t(bytes[at + 3]);
    };
    // 12 is the size of a chunk without data, so length and type can be read whenever the loop
    // runs. After the 13 data bytes of IHDR the next chunk starts at 8 + 25 = 33.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = big(at);
        // The 9 data bytes are two 4-byte densities and a unit byte, the last at offset 16, hence
        // the check for 17.
        if (std::memcmp(&bytes[at + 4], "pHYs", 4) == 0 && length == 9 && at + 17 <= bytes.size())
            return PngDensity{big(at + 8), big(at + 12), bytes[at + 16]};
        // The PNG standard puts pHYs before the first IDAT, so there is no need to look further.
        if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) break;
        at += 12 + size_t(length);
    }
    return std::nullopt;
}

// Reads tags directory by directory without defaults: a tag the file lacks leaves the field as
// TiffTags set it up.
std::vector<TiffTags> ReadTiffTags(const std::filesystem::path& path) {
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tiff) throw std::runtime_error("not a TIFF");
    std::vector<TiffTags> pages;
    do {
        TiffTags tags;
        TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &tags.xResolution);
        TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &tags.yResolution);
        TIFFGetField(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &tags.resolutionUnit);
        // The tag carries two values, and the flag tells a missing tag from stored zeros.
        tags.hasPageNumber =
            TIFFGetField(tiff.get(), TIFFTAG_PAGENUMBER, &tags.pageIndex, &tags.pageTotal) == 1;
        TIFFGetField(tiff.get(), TIFFTAG_COMPRESSION, &tags.compression);
        TIFFGetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, &tags.rowsPerStrip);
        // Length of a row before compression; times the rows per strip it gives the size of a full
        // strip.
        tags.rowBytes = static_cast<uint32_t>(TIFFScanlineSize(tiff.get()));
        pages.push_back(tags);
    } while (TIFFReadDirectory(tiff.get()));
    return pages;
}

namespace {

// Reads one header number, skipping white space.
int HeaderNumber(std::span<const uint8_t> bytes, size_t& at) {
    while (at < bytes.size() && std::isspace(bytes[at])) ++at;
    int value = 0;
    // Tells a real 0 from no digits at all, which throws.
    bool any = false;
    while (at < bytes.size() && std::isdigit(bytes[at])) value = value * 10 + (bytes[at++] - '0'), any = true;
    if (!any) throw std::runtime_error("bad PNM header");
    return value;
}

}  // namespace

// Reads images laid end to end until the bytes run out, so anything after the last one must start
// another header. No bytes give an empty list.
std::vector<Image> DecodePnmStream(std::span<const uint8_t> bytes) {
    std::vector<Image> images;
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 2 || bytes[at] != 'P') throw std::runtime_error("not PNM");
        const char kind = static_cast<char>(bytes[at + 1]);
        at += 2;
        Image image;
        image.width = HeaderNumber(bytes, at);
        image.height = HeaderNumber(bytes, at);
        image.channels = kind == '6' ? 3 : 1;
        image.bitDepth = kind == '4' ? 1 : 8;
        // A P4 header has no maximum value; reading one there would eat into the samples.
        if (kind != '4' && HeaderNumber(bytes, at) != 255) throw std::runtime_error("not 8-bit");
        ++at;  // the single white space before the samples
        // P4 rows are padded to whole bytes: 10 pixels take 2 bytes, against 30 in P6.
        const size_t rowBytes =
            kind == '4' ? (static_cast<size_t>(image.width) + 7) / 8 : size_t(image.width) * image.channels;
        if (bytes.size() - at < rowBytes * image.height) throw std::runtime_error("PNM too short");
        for (int y = 0; y < image.height; ++y, at += rowBytes)
            for (int x = 0; x < image.width * image.channels; ++x)
                image.samples.push_back(kind == '4' ? ((bytes[at + x / 8] >> (7 - x % 8) & 1) ? 0 : 255)
                                                    : bytes[at + x]);
        images.push_back(std::move(image));
    }
    return images;
}

// Makes a repeatable image whose bytes vary with both column and row, so misplaced rows or bytes
// show up in a comparison. Spare bits are set to 1: a 10-pixel bilevel row has 6, mask 0x3F.
Packed MakePattern(int width, int height, int bitsPerPixel) {
    Packed packed{width, height, bitsPerPixel, {}};
    const size_t rowBytes = (static_cast<size_t>(width) * bitsPerPixel + 7) / 8;
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row(rowBytes);
        for (size_t k = 0; k < rowBytes; ++k) row[k] = static_cast<uint8_t>((k * 37 + y * 91 + 13) ^ (k >> 1));
        // Bits past the last pixel are padding and must not show.
        if (const int spare = static_cast<int>(rowBytes * 8) - width * bitsPerPixel; spare > 0)
            row.back() |= static_cast<uint8_t>((1u << spare) - 1);
        packed.rows.push_back(std::move(row));
    }
    return packed;
}

// Turns packed rows into the form the decoders return, with a set bit as black. It stops at the
// width, so the padding bits never reach the samples.
Image Expected(const Packed& packed) {
    Image image{packed.width, packed.height, packed.bitsPerPixel == 24 ? 3 : 1,
                packed.bitsPerPixel == 1 ? 1 : 8, {}};
    for (const auto& row : packed.rows)
        for (int x = 0; x < packed.width * image.channels; ++x)
            image.samples.push_back(packed.bitsPerPixel == 1
                                        ? ((row[x / 8] >> (7 - x % 8) & 1) ? 0 : 255)
                                        : row[x]);
    return image;
}

}  // namespace clitest
