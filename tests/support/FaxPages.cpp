// SPDX-License-Identifier: MIT
#include "FaxPages.h"

#include "Encoders.h"

namespace testsupport {
namespace {

// Strokes at 0, 5 and 9 of every 17: no shrink ratio samples them evenly.
bool Stroke(uint32_t position) {
    const uint32_t at = position % 17;
    return at == 0 || at == 5 || at == 9;
}

std::vector<uint8_t> Bits(int page) {
    const FaxPage& size = kFaxPages[page - 1];
    const size_t rowBytes = (size.width + 7) / 8;
    std::vector<uint8_t> bits(rowBytes * size.height, 0);
    for (uint32_t y = 0; y < size.height; ++y)
        for (uint32_t x = 0; x < size.width; ++x)
            if (FaxBlack(page, x, y)) bits[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return bits;
}

}  // namespace

bool FaxBlack(int page, uint32_t x, uint32_t y) { return Stroke(page == 1 ? x : y); }

DocumentSpec FaxDocument() {
    DocumentSpec spec;
    // 204 dpi is 20400 / 254 x 10^2 pixels per metre, 98 dpi 9800 / 254 x 10^2;
    // 8031.5 is also 16063 / 2 x 10^0 and 3858 is 3858 / 10 x 10^1.
    const ResolutionSpec resolutions[2] = {{9800, 254, 20400, 254, 2, 2}, {16063, 2, 3858, 10, 0, 1}};
    for (int page = 1; page <= 2; ++page) {
        const FaxPage& size = kFaxPages[page - 1];
        ObjectSpec object;
        object.imageHeader = ImageHeaderSpec{size.width, size.height, 1, 0, 3};
        object.codestream = EncodeFax(Bits(page), size.width, size.height, FaxKind::MMR);
        spec.pages.push_back({.width = size.width, .height = size.height,
                              .layoutObjects = {{.width = size.width, .height = size.height, .style = 1,
                                                 .objects = {object}}},
                              .captureResolution = resolutions[page - 1]});
    }
    return spec;
}

}  // namespace testsupport
