// SPDX-License-Identifier: MIT
#include "Raster.h"

#include <cstring>

namespace serve {

// Copies a window of a rendered image into a tightly packed buffer, then mirrors and turns such a
// buffer. FromImage spreads 1-bit rows out to a byte a sample and copies grey or RGB rows as they
// are; Turned takes a raster of that layout and returns a new one. Neither checks its arguments:
// the window must lie inside the image.
Raster FromImage(const jpm_image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    Raster raster;
    raster.width = width;
    raster.height = height;
    raster.channels = image.depth == 24 ? 3 : 1;
    raster.bilevel = image.depth == 1;
    raster.samples.resize(size_t{width} * height * raster.channels);
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* from = image.data + size_t{y + row} * image.stride;
        uint8_t* to = raster.samples.data() + size_t{row} * width * raster.channels;
        if (image.depth == 1) {
            for (uint32_t k = 0; k < width; ++k) {
                const uint32_t bit = x + k;
                // The leftmost pixel is the highest bit: for bit 10, byte 1 is shifted right by 5.
                // A set bit is black, hence 0.
                to[k] = (from[bit / 8] >> (7 - bit % 8)) & 1 ? 0 : 255;
            }
        } else {
            std::memcpy(to, from + size_t{x} * raster.channels, size_t{width} * raster.channels);
        }
    }
    return raster;
}

Raster Turned(const Raster& raster, bool mirror, uint32_t rotation) {
    if (!mirror && rotation == 0) return raster;
    const bool sideways = rotation == 90 || rotation == 270;
    Raster out;
    out.width = sideways ? raster.height : raster.width;
    out.height = sideways ? raster.width : raster.height;
    out.channels = raster.channels;
    out.bilevel = raster.bilevel;
    out.samples.resize(raster.samples.size());
    const uint32_t c = raster.channels;
    for (uint32_t y = 0; y < raster.height; ++y)
        for (uint32_t x = 0; x < raster.width; ++x) {
            const uint32_t sx = mirror ? raster.width - 1 - x : x;  // the mirrored image's (x, y) comes from (sx, y)
            uint32_t ox = x, oy = y;
            switch (rotation) {
            // In a raster 4 wide and 3 high, (0, 0) lands at (2, 0), the top right of the 3 by 4
            // result.
            case 90: ox = raster.height - 1 - y; oy = x; break;
            case 180: ox = raster.width - 1 - x; oy = raster.height - 1 - y; break;
            case 270: ox = y; oy = raster.width - 1 - x; break;
            default: break;
            }
            std::memcpy(&out.samples[(size_t{oy} * out.width + ox) * c], &raster.samples[(size_t{y} * raster.width + sx) * c], c);
        }
    return out;
}

}  // namespace serve
