#include "SeedCodestreams.h"

namespace seeds {
namespace {

Coded Raw(uint32_t width, uint32_t height, uint8_t depth) {
    Coded coded{width, height, 1, depth, 0, {}};
    const uint32_t stride = (width * depth + 7) / 8;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < stride; ++x)
            coded.data.push_back(static_cast<uint8_t>(depth == 1 ? (x + y) % 2 ? 0xF0 : 0x0F : x * 16 + y));
    return coded;
}

// Decoder target's coding byte for an "ihdr" compression type: 0-4 come
// with settings, anything else is identified from the data.
uint8_t CodingByte(uint8_t compressionType) { return compressionType <= 4 ? compressionType : 7; }

}  // namespace

Set Make() {
    Set set;
    set.objects["raw-grey"] = Raw(16, 8, 8);
    set.objects["raw-bilevel"] = Raw(32, 16, 1);
    set.objects["raw-grey4"] = Raw(8, 8, 4);
    set.mask = set.objects["raw-bilevel"];
    set.image = set.objects["raw-grey"];
    set.thumbnail = set.objects["raw-grey"];
    return set;
}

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
    seq("resize-trim", {page, grey, {7, 0, 80, 15, 0}, {8, 0, 5, 3, 70, 10}, {7, 2, 3, 200, 0},
                        {8, 2, 0, 0, 3, 0xF1}, {7, 0, 0xF0, 5, 0}});
    seq("rows", {page, mask, {9, 0, 0}, {10, 0, 0, 120}, {10, 0, 29, 120}, {10, 0, 30, 120},
                 {11, 0}, {9, 1, 0}, {10, 1, 3, 4}, {10, 1, 3, 2}, {11, 1}});
    seq("pixels", {grey, {6, 2, 3, 4, 0, 0, 0, 0x40}, {5, 2, 3, 4}, {5, 2, 0xFE, 0xF0}, {4, 2},
                   {3, 2, 0, 0, 0, 0}, {13, 3, 0}});
    return out;
}

}  // namespace seeds
