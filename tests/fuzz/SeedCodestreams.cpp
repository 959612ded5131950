// SPDX-License-Identifier: MIT
#include "SeedCodestreams.h"

#include <cstdio>
#include <stdexcept>

#include "Encoders.h"

namespace seeds {
namespace {

// Fills packed rows with x counting bytes, not pixels. At depth 1 the bytes alternate 0x0F and
// 0xF0 and each row is the inverse of the one above. At other depths a byte is x * 16 + y, which
// peaks at 15 * 16 + 7 = 247 for a 16 x 8 grey image, so nothing wraps there.
Coded Raw(uint32_t width, uint32_t height, uint8_t depth) {
    Coded coded{width, height, 1, depth, 0, {}};
    const uint32_t stride = (width * depth + 7) / 8;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < stride; ++x)
            coded.data.push_back(static_cast<uint8_t>(depth == 1 ? (x + y) % 2 ? 0xF0 : 0x0F : x * 16 + y));
    return coded;
}

// Samples are interleaved by component, row by row, one byte each, so levels must not exceed 256.
// The modulo keeps values within the precision: at x = 2, y = 1, c = 2 the sum is 27, which 8
// levels reduce to 3.
std::vector<uint8_t> Samples(uint32_t width, uint32_t height, uint16_t components, uint32_t levels) {
    std::vector<uint8_t> samples;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint16_t c = 0; c < components; ++c) samples.push_back(static_cast<uint8_t>((x * 7 + y * 3 + c * 5) % levels));
    return samples;
}

// Packed bilevel rows, 1 = black: a frame with a diagonal.
std::vector<uint8_t> Bits(uint32_t width, uint32_t height) {
    const uint32_t stride = (width + 7) / 8;
    std::vector<uint8_t> bits(stride * height);
    // The leftmost pixel is the top bit of its byte: x = 10 sets 0x20 in byte 1. Padding bits past
    // the width stay 0.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1 || x == y)
                bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return bits;
}

// Precision is limited to 8 because Samples stores one byte per sample.
Coded J2k(uint32_t width, uint32_t height, uint16_t components, uint8_t precision,
          const testsupport::J2kOptions& options = {}) {
    const auto samples = Samples(width, height, components, 1u << precision);
    return {width, height, components, precision, 7,
            testsupport::EncodeJ2k(samples, width, height, components, precision, options)};
}

Coded Bilevel(uint32_t width, uint32_t height, uint8_t type) {
    const auto bits = Bits(width, height);
    std::vector<uint8_t> data;
    // The type picks the encoder and is also stored as the compression type, so the two must
    // agree. The default branch takes whatever is not 1 to 3; Make passes 4 for it.
    switch (type) {
    case 1: data = testsupport::EncodeFax(bits, width, height, testsupport::FaxKind::MH); break;
    case 2: data = testsupport::EncodeFax(bits, width, height, testsupport::FaxKind::MR); break;
    case 3: data = testsupport::EncodeFax(bits, width, height, testsupport::FaxKind::MMR); break;
    default: data = testsupport::EncodeJbig(bits, width, height); break;
    }
    return {width, height, 1, 1, type, std::move(data)};
}

// Decoder target's coding byte for an "ihdr" compression type: 0-4 come
// with settings, anything else is identified from the data.
uint8_t CodingByte(uint8_t compressionType) { return compressionType <= 4 ? compressionType : 7; }

}  // namespace

// Adds a coded image unless its encoder refuses; a missing seed is reported,
// not fatal, so the other codings still seed the corpus.
template <typename MakeFn>
void Add(Set& set, const std::string& name, MakeFn make) {
    try {
        // Since C++17 the right side is evaluated first, so a throwing make() leaves no entry
        // under the name. The count() test in Make depends on that.
        set.objects[name] = make();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "seeds: no %s seed: %s\n", name.c_str(), error.what());
    }
}

Set Make() {
    Set set;
    // The raw seeds need no encoder and are stored directly, so they are there for pick to fall
    // back on.
    set.objects["raw-grey"] = Raw(16, 8, 8);
    set.objects["raw-bilevel"] = Raw(32, 16, 1);
    set.objects["raw-grey4"] = Raw(8, 8, 4);
    Add(set, "j2k-grey", [] { return J2k(32, 32, 1, 8); });
    Add(set, "j2k-rgb", [] { return J2k(48, 32, 3, 8, {.reversible = false, .ratio = 10}); });
    Add(set, "j2k-grey3", [] { return J2k(32, 32, 1, 3); });
    Add(set, "j2k-tiled", [] { return J2k(64, 40, 1, 8, {.tileSize = 32}); });
    Add(set, "jp2-rgb", [] { return J2k(32, 32, 3, 8, {.jp2 = true}); });
    Add(set, "fax-mh", [] { return Bilevel(40, 12, 1); });
    Add(set, "fax-mr", [] { return Bilevel(40, 12, 2); });
    Add(set, "fax-mmr", [] { return Bilevel(40, 12, 3); });
    Add(set, "jbig", [] { return Bilevel(40, 12, 4); });
    // Type 5 is above 4, so CodingByte turns it into 7 and the decoder target identifies the data
    // itself.
    Add(set, "jpeg-rgb", [] {
        return Coded{16, 16, 3, 8, 5, testsupport::EncodeJpeg(Samples(16, 16, 3, 256), 16, 16, 3)};
    });
    // The fallback must be a raw seed: operator[] on an absent name would quietly add an empty
    // image.
    auto pick = [&](const char* wanted, const char* fallback) {
        return set.objects.count(wanted) ? set.objects[wanted] : set.objects[fallback];
    };
    set.mask = pick("fax-mmr", "raw-bilevel");
    set.image = pick("j2k-rgb", "raw-grey");
    set.thumbnail = pick("j2k-grey", "raw-grey");
    return set;
}

// Puts a 6-byte header before the data: coding, bits per component, then width and height as
// big-endian 16-bit values. A 40 x 12 MMR image starts 3, 1, 0, 40, 0, 12. Sides above 65535 would
// lose their high bits.
Named DecoderInputs(const Set& set) {
    Named out;
    for (const auto& [name, coded] : set.objects) {
        std::vector<uint8_t> input = {CodingByte(coded.compressionType), coded.bitsPerComponent,
                                      static_cast<uint8_t>(coded.width >> 8), static_cast<uint8_t>(coded.width),
                                      static_cast<uint8_t>(coded.height >> 8), static_cast<uint8_t>(coded.height)};
        input.insert(input.end(), coded.data.begin(), coded.data.end());
        out.emplace_back(name, std::move(input));
    }
    return out;
}

Named BitmapSequences() {
    // Operation codes and argument bytes as fuzz_bitmap reads them:
    // 0 init (record, size, w, h, depth), 2 allocate (record, mode),
    // 3 fill (record, colour), 7 resize (record, w, h, mode), 8 trim (record, x, y, w, h),
    // 9 access, 10 getrow (record, row, count), 11 release, 12 combine, 13 invert.
    const std::vector<uint8_t> page = {0, 0, 1, 40, 30, 2, 2, 0, 0, 3, 0, 0x12, 0x34, 0x56, 0x78};
    const std::vector<uint8_t> mask = {0, 1, 1, 20, 10, 0, 2, 1, 0, 3, 1, 0, 0, 0, 0};
    const std::vector<uint8_t> grey = {0, 2, 1, 17, 9, 1, 2, 2, 0, 3, 2, 0, 0x80, 0x80, 0x80};
    Named out;
    // Parts are joined without separators, so each operation needs its exact number of argument
    // bytes; one too few or too many shifts the meaning of everything after it.
    auto seq = [&](std::string name, std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> bytes;
        for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
        out.emplace_back(std::move(name), std::move(bytes));
    };
    seq("compose", {page, mask, grey,
                    {12, 0, 3, 4, 40, 30, 1, 0, 0, 0, 0},   // multiply mask onto page
                    {13, 1, 0},                             // invert mask
                    {12, 2, 0, 0, 40, 30, 1, 0, 0, 0, 0},   // multiply into grey
                    {12, 0, 3, 4, 40, 30, 2, 0, 0, 1, 0}}); // add grey onto page
    // The first trim fits the 80 x 15 just requested: 5 + 70 = 75 and 3 + 10 = 13.
    seq("resize-trim", {page, grey, {7, 0, 80, 15, 0}, {8, 0, 5, 3, 70, 10}, {7, 2, 3, 200, 0},
                        {8, 2, 0, 0, 3, 0xF1}, {7, 0, 0xF0, 5, 0}});
    // Row 29 is the last of the page's 30 rows and row 30 the first beyond it. Access comes before
    // the row reads and release after them, for each record in turn.
    seq("rows", {page, mask, {9, 0, 0}, {10, 0, 0, 120}, {10, 0, 29, 120}, {10, 0, 30, 120},
                 {11, 0}, {9, 1, 0}, {10, 1, 3, 4}, {10, 1, 3, 2}, {11, 1}});
    // The closing invert names record 3, which no earlier step here initialises.
    seq("pixels", {grey, {6, 2, 3, 4, 0, 0, 0, 0x40}, {5, 2, 3, 4}, {5, 2, 0xFE, 0xF0}, {4, 2},
                   {3, 2, 0, 0, 0, 0}, {13, 3, 0}});
    return out;
}

}  // namespace seeds
