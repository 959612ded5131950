// SPDX-License-Identifier: MIT
// Page content for the benchmarks and the benchmark documents: an A4 page at
// 300 dpi in the usual mixed form (a soft colour background, a text mask at
// full resolution, text colours at low resolution). Deterministic, so every
// run measures the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

inline constexpr int kA4Width = 2480;
inline constexpr int kA4Height = 3508;
inline constexpr int kBackgroundScale = 3;  // background drawn at a third, scaled up
inline constexpr int kForegroundScale = 4;  // text colours at a quarter, scaled up

// Interleaved 8-bit samples, rows packed without padding.
struct Image {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<uint8_t> samples;
};

// One bit per pixel, 1 = black, each row padded to whole bytes (fax and JBIG order).
struct Bilevel {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;
    size_t Stride() const { return (static_cast<size_t>(width) + 7) / 8; }
};

// Lines of glyph-like strokes with margins, word gaps and paragraph breaks;
// seed varies the text between pages.
Bilevel DrawTextMask(int width, int height, uint32_t seed);
// A paper tint with a header band and a photo-like panel; RGB.
Image DrawBackground(int width, int height, uint32_t seed);
// Text colours changing by paragraph; RGB.
Image DrawForeground(int width, int height, uint32_t seed);
// The luma of an RGB image, for grey sources.
Image ToGrey(const Image& rgb);

// Low-resolution sides for a page side at the given scale (rounded up, so the
// scaled object covers the page).
inline int ScaledDown(int side, int scale) { return (side + scale - 1) / scale; }

}  // namespace bench
