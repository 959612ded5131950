// SPDX-License-Identifier: MIT
// Pixels between the render and the encoder: one byte per sample, grey or
// RGB, turned and mirrored as a request asks.
#pragma once

#include <cstdint>
#include <vector>

#include <jpm/jpm.h>

namespace serve {

struct Raster {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 1;  // 1 grey, 3 RGB
    bool bilevel = false;   // every sample 0 or 255: written as 1 bit where a format can
    std::vector<uint8_t> samples;
};

// A window of a rendered image (1-bit set bits black, 8-bit grey, 24-bit RGB).
Raster FromImage(const jpm_image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// Mirrored left to right first, then turned clockwise by 0, 90, 180 or 270.
Raster Turned(const Raster& raster, bool mirror, uint32_t rotation);

}  // namespace serve
