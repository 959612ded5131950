// SPDX-License-Identifier: MIT
// Writes a one-page bilevel JPM (an MMR-coded object with a pattern that
// tells black from white and left from right) for the module's test. The
// page declares 300 dpi across and 200 dpi down. A second name gets the two
// fax-resolution pages (204 x 98 dpi, and 98 x 204 dpi with each axis to a
// power of ten of its own).
#include <cstdio>
#include <exception>
#include <vector>

#include "Encoders.h"
#include "FaxPages.h"
#include "JpmWriter.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    constexpr uint32_t kWidth = 72, kHeight = 40;
    std::vector<uint8_t> bits((kWidth + 7) / 8 * kHeight, 0);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (x < y || (x / 8 + y / 8) % 3 == 0) bits[y * ((kWidth + 7) / 8) + x / 8] |= 0x80 >> (x % 8);
    try {
        testsupport::DocumentSpec spec;
        testsupport::ObjectSpec object;
        object.imageHeader = testsupport::ImageHeaderSpec{kWidth, kHeight, 1, 0, 3};
        object.codestream = testsupport::EncodeFax(bits, kWidth, kHeight, testsupport::FaxKind::MMR);
        spec.pages.push_back({.width = kWidth, .height = kHeight,
                              .layoutObjects = {{.width = kWidth, .height = kHeight, .style = 1,
                                                 .objects = {object}}},
                              // 11811 and 7874 pixels per metre.
                              .captureResolution = testsupport::ResolutionSpec{7874, 1, 11811, 1, 0, 0}});
        testsupport::WriteFile(argv[1], testsupport::BuildJpm(spec).bytes);
        if (argc == 3) testsupport::WriteFile(argv[2], testsupport::BuildJpm(testsupport::FaxDocument()).bytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-bilevel: %s\n", error.what());
        return 1;
    }
    return 0;
}
