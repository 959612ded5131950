// SPDX-License-Identifier: MIT
// Pictures for the sample document: drawn in memory, then encoded by the
// sample generator.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace sample {

// Interleaved 8-bit samples, rows packed without padding.
struct Image {
    int width = 0;
    int height = 0;
    int components = 1;  // 1 grey, 3 RGB
    std::vector<uint8_t> samples;

    Image(int w, int h, int c, uint8_t fill = 0)
        : width(w), height(h), components(c), samples(size_t(w) * h * c, fill) {}
    uint8_t* At(int x, int y) { return &samples[(size_t(y) * width + x) * components]; }
};

// One bit per pixel, set = black (drawn), rows padded to whole bytes.
struct Bilevel {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;

    Bilevel(int w, int h) : width(w), height(h), bits(size_t((w + 7) / 8) * h, 0) {}
    size_t Stride() const { return size_t(width + 7) / 8; }
    void Set(int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            bits[size_t(y) * Stride() + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    bool Get(int x, int y) const {
        return bits[size_t(y) * Stride() + size_t(x / 8)] & (0x80 >> (x % 8));
    }
};

// Text in the 5 x 7 font, each font pixel drawn as scale x scale, one
// pixel column of spacing; returns the x after the last glyph.
int DrawText(Bilevel& mask, int x, int y, int scale, std::string_view text);
void FillRect(Bilevel& mask, int x, int y, int w, int h);

// A soft paper-like background with a coloured header band and a photo-like panel.
Image DrawBackground(int width, int height);
// Colours for the text: dark blue body, red headings, a gradient for the title.
Image DrawForeground(int width, int height);
// The page's text, as a full-resolution mask.
Bilevel DrawTextMask(int width, int height);
// A grey seal with levels 0 .. (1 << bits) - 1 (high levels are light).
Image DrawSeal(int size, int bits);
// Box-filtered reduction of an RGB or grey image by an integer factor.
Image Reduce(const Image& image, int factor);
// Composes background, mask and foreground the way a reader does: used for the thumbnail.
Image ComposeThumbnail(const Image& background, int backgroundScale, const Bilevel& mask,
                       const Image& foreground, int foregroundScale, int factor);

}  // namespace sample
