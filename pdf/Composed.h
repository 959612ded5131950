// SPDX-License-Identifier: MIT
// The parts of a page that no PDF operator draws as the composition does,
// painted from the composed page's own pixels.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <vector>

namespace jpm::pdf {

// Whole pixels from the page's top left.
struct PixelRect {
    int64_t x = 0, y = 0, w = 0, h = 0;
    bool Empty() const { return w <= 0 || h <= 0; }
};

// What of `outer` lies outside `inner`, within a page of width x height:
// at most four rectangles (above, below, left, right).
std::vector<PixelRect> Outside(const PixelRect& outer, const PixelRect& inner, uint32_t width, uint32_t height);

// The smallest rectangle holding all of them.
PixelRect Bounds(const std::vector<PixelRect>& rects);

// Rows of R, G, B of a page `width` pixels wide, starting at page row `firstRow`.
struct ComposedRows {
    uint32_t width = 0;
    uint32_t firstRow = 0;
    std::vector<uint8_t> pixels;
    uint32_t Rows() const { return width ? uint32_t(pixels.size() / (size_t(width) * 3)) : 0; }
};

// An image of the rows' pixels inside `rect`, kept losslessly with Flate.
// Null when the rows do not cover it.
QPDFObjectHandle ComposedImage(QPDF& pdf, const ComposedRows& rows, const PixelRect& rect);

}  // namespace jpm::pdf
