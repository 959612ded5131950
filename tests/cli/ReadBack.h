// SPDX-License-Identifier: MIT
// Decodes what the writers produced, so tests compare pixels, never bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace clitest {

// Samples widened to one byte each: grey (1 channel) or R, G, B (3). A
// bilevel image reads as grey 0 (black) and 255 (white).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    int bitDepth = 0;  // as stored: 1 or 8
    std::vector<uint8_t> samples;
    bool operator==(const Image&) const = default;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
// Throw std::runtime_error when the data is not such an image.
Image DecodePng(std::span<const uint8_t> bytes);
std::vector<Image> DecodeTiffPages(const std::filesystem::path& path);
// The pHYs chunk of a PNG: pixels per unit across and down; unit 1 is the
// metre. Nothing when the file has none.
struct PngDensity {
    uint32_t x = 0, y = 0;
    int unit = 0;
    bool operator==(const PngDensity&) const = default;
};
std::optional<PngDensity> ReadPngDensity(std::span<const uint8_t> bytes);

// The tags of one TIFF page that say how it was written.
struct TiffTags {
    float xResolution = 0, yResolution = 0;
    uint16_t resolutionUnit = 0;
    bool hasPageNumber = false;
    uint16_t pageIndex = 0, pageTotal = 0;
    uint16_t compression = 0;
    uint32_t rowsPerStrip = 0;
    uint32_t rowBytes = 0;  // of one scanline
};
std::vector<TiffTags> ReadTiffTags(const std::filesystem::path& path);

// A run of PNM images (P4, P5, P6) one after another.
std::vector<Image> DecodePnmStream(std::span<const uint8_t> bytes);

// A test image in the writers' row layout: packed rows, 1 = black at 1 bit.
struct Packed {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<std::vector<uint8_t>> rows;
};
// Deterministic content with every bit position used.
Packed MakePattern(int width, int height, int bitsPerPixel);
// What a reader should see for it.
Image Expected(const Packed& packed);

}  // namespace clitest
