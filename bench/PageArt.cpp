// SPDX-License-Identifier: MIT
#include "PageArt.h"

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

// A small deterministic generator; the content only has to look like a page.
class Lcg {
public:
    // Multiplying the seed spreads neighbouring page numbers far apart in the state; unsigned
    // arithmetic wraps modulo 2^32.
    explicit Lcg(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        // The low bits of such a generator repeat with short periods, so the lowest eight are
        // dropped and 24 remain.
        return state_ >> 8;
    }
    // Gives 0 to n - 1. n must be positive, since 0 would divide by zero.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

private:
    uint32_t state_;
};

// The rectangle is clipped to the mask, so callers may pass one that hangs over an edge. Bits are
// only ever set, which lets strokes overlap. Column 10 falls in byte 1 as 0x80 >> 2 = 0x20.
void FillRect(Bilevel& mask, int x, int y, int w, int h) {
    int x0 = std::max(x, 0), x1 = std::min(x + w, mask.width);
    int y0 = std::max(y, 0), y1 = std::min(y + h, mask.height);
    for (int row = y0; row < y1; ++row) {
        uint8_t* bits = &mask.bits[static_cast<size_t>(row) * mask.Stride()];
        for (int col = x0; col < x1; ++col) bits[col / 8] |= static_cast<uint8_t>(0x80 >> (col % 8));
    }
}

// A glyph of two to four strokes in a cell of the text's size.
void DrawGlyph(Bilevel& mask, int x, int y, int w, int h, Lcg& random) {
    int stroke = std::max(2, h / 10);
    int strokes = 2 + random.Below(3);
    for (int i = 0; i < strokes; ++i) {
        // An even choice between an upright stroke of full cell height and a level one of full
        // cell width. The max(1, ...) keeps Below's argument positive when the cell is no larger
        // than the stroke.
        if (random.Below(2) == 0) {
            FillRect(mask, x + random.Below(std::max(1, w - stroke)), y, stroke, h);
        } else {
            FillRect(mask, x, y + random.Below(std::max(1, h - stroke)), w, stroke);
        }
    }
}

}  // namespace

Bilevel DrawTextMask(int width, int height, uint32_t seed) {
    Bilevel mask{width, height, {}};
    mask.bits.assign(mask.Stride() * static_cast<size_t>(height), 0);
    Lcg random(seed);
    // On the A4 page the integer divisions give a margin of 155, glyphs 19 wide and 29 high, and
    // 49 rows from one line to the next.
    int margin = width / 16;
    int glyphHeight = std::max(4, height / 120);
    int glyphWidth = glyphHeight * 2 / 3;
    int pitch = glyphHeight * 17 / 10;
    FillRect(mask, margin, margin, width - 2 * margin, glyphHeight * 2);  // a title rule
    for (int y = margin + glyphHeight * 4; y + glyphHeight < height - margin; y += pitch) {
        if (random.Below(9) == 0) continue;  // paragraph break
        // About one line in five ends early, by less than half the page width, like the last line
        // of a paragraph.
        int lineEnd = width - margin - (random.Below(5) == 0 ? random.Below(width / 2) : 0);
        for (int x = margin; x + glyphWidth < lineEnd; x += glyphWidth + glyphWidth / 4) {
            if (random.Below(6) == 0) {
                // The loop's own step still follows the continue, so on A4 a gap is 9 + 23 = 32
                // pixels wide.
                x += glyphWidth / 2;  // word gap
                continue;
            }
            DrawGlyph(mask, x, y, glyphWidth, glyphHeight, random);
        }
    }
    return mask;
}

Image DrawBackground(int width, int height, uint32_t seed) {
    Image image{width, height, 3, {}};
    image.samples.resize(static_cast<size_t>(width) * height * 3);
    Lcg random(seed);
    // The seed moves the panel's centre sideways, between 0.30 and 0.69 of the width; its height
    // on the page is fixed.
    double cx = width * (0.3 + random.Below(40) / 100.0), cy = height * 0.55;
    double radius = width * 0.25;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = &image.samples[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x, p += 3) {
            double r = 246, g = 242, b = 232;  // paper
            if (y < height / 12) {             // header band
                r = 40 + 60.0 * x / width;
                g = 80;
                b = 150 + 80.0 * y / (height / 12.0);
            }
            double d = std::hypot(x - cx, y - cy);
            if (d < radius) {  // photo-like panel: smooth ripples
                double t = d / radius;
                r = 120 + 100 * std::sin(x * 0.05) * (1 - t);
                g = 140 + 80 * std::cos(y * 0.04) * (1 - t);
                b = 90 + 60 * t;
            }
            // One value from -3 to 3 is added to all three channels, so the grain changes
            // brightness and hardly the tint. It is drawn for every pixel, in row order, which
            // keeps the result repeatable for a seed.
            double grain = random.Below(7) - 3;
            p[0] = static_cast<uint8_t>(std::clamp(r + grain, 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(g + grain, 0.0, 255.0));
            p[2] = static_cast<uint8_t>(std::clamp(b + grain, 0.0, 255.0));
        }
    }
    return image;
}

Image DrawForeground(int width, int height, uint32_t seed) {
    Image image{width, height, 3, {}};
    image.samples.resize(static_cast<size_t>(width) * height * 3);
    static constexpr uint8_t kInks[][3] = {{20, 30, 90}, {160, 20, 30}, {10, 10, 10}, {20, 100, 40}};
    Lcg random(seed);
    // At the benchmark's height of 877 a band is 36 rows, and the rows left over form a short last
    // band.
    int band = std::max(1, height / 24);
    for (int y = 0; y < height; ++y) {
        if (y % band == 0) random.Next();
        // The seed shifts the starting ink. With 36-row bands and seed 1, row 40 is in band 1 and
        // takes entry (1 + 1) % 4 = 2.
        const uint8_t* ink = kInks[(y / band + seed) % 4];
        uint8_t* p = &image.samples[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x, p += 3) {
            p[0] = ink[0];
            p[1] = ink[1];
            // Blue rises by up to 39 from left to right, so a band is not one flat colour.
            p[2] = static_cast<uint8_t>(std::min(255, ink[2] + x * 40 / width));
        }
    }
    return image;
}

// The input must have three components per pixel, as three samples are read for each grey one.
Image ToGrey(const Image& rgb) {
    Image grey{rgb.width, rgb.height, 1, {}};
    grey.samples.resize(static_cast<size_t>(rgb.width) * rgb.height);
    for (size_t i = 0; i < grey.samples.size(); ++i) {
        const uint8_t* p = &rgb.samples[i * 3];
        // The weights add up to 256 and 128 rounds to nearest, so white stays at 255: (255 * 256 +
        // 128) >> 8 = 255.
        grey.samples[i] = static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8);
    }
    return grey;
}

}  // namespace bench
