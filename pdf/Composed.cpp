// SPDX-License-Identifier: MIT
#include "Composed.h"

#include "Predicted.h"

#include <algorithm>
#include <string>

namespace jpm::pdf {

// Clips `outer` to the page, then cuts it into parts that do not overlap: those above and below
// take the full width, those left and right only the rows of `inner`. For outer 0,0 10 x 10 and
// inner 2,3 4 x 5 they are 0,0 10 x 3; 0,8 10 x 2; 0,3 2 x 5 and 6,3 4 x 5.
std::vector<PixelRect> Outside(const PixelRect& outer, const PixelRect& inner, uint32_t width, uint32_t height) {
    const int64_t left = std::max<int64_t>(outer.x, 0), top = std::max<int64_t>(outer.y, 0);
    const int64_t right = std::min<int64_t>(outer.x + outer.w, width);
    const int64_t bottom = std::min<int64_t>(outer.y + outer.h, height);
    std::vector<PixelRect> parts;
    const auto keep = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        if (x1 > x0 && y1 > y0) parts.push_back({x0, y0, x1 - x0, y1 - y0});
    };
    // Clamping lets `inner` stick out of `outer` or miss it. When it lies wholly above, both edges
    // become `top` and the part below is all of `outer`.
    const int64_t innerTop = std::clamp(inner.y, top, bottom);
    const int64_t innerBottom = std::clamp(inner.y + inner.h, innerTop, bottom);
    keep(left, top, right, innerTop);
    keep(left, innerBottom, right, bottom);
    keep(left, innerTop, std::clamp(inner.x, left, right), innerBottom);
    keep(std::clamp(inner.x + inner.w, left, right), innerTop, right, innerBottom);
    return parts;
}

PixelRect Bounds(const std::vector<PixelRect>& rects) {
    // No rectangles give an empty one. An empty rectangle within the list still counts, as its
    // corner stretches the bounds.
    if (rects.empty()) return {};
    int64_t x0 = rects[0].x, y0 = rects[0].y, x1 = x0 + rects[0].w, y1 = y0 + rects[0].h;
    for (const PixelRect& r : rects) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.w);
        y1 = std::max(y1, r.y + r.h);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

QPDFObjectHandle ComposedImage(QPDF& pdf, const ComposedRows& rows, const PixelRect& rect) {
    // `rect` is in page coordinates, while the rows held begin at firstRow, so both its ends are
    // checked against the rows present before any pixel is read.
    if (rect.Empty() || rect.x < 0 || rect.y < int64_t(rows.firstRow) || rect.x + rect.w > int64_t(rows.width) ||
        rect.y + rect.h > int64_t(rows.firstRow) + rows.Rows())
        return QPDFObjectHandle::newNull();
    std::string pixels;
    pixels.reserve(size_t(rect.w) * size_t(rect.h) * 3);
    for (int64_t y = rect.y; y < rect.y + rect.h; ++y) {
        // Byte offset of the row's first wanted pixel: with width 100 and firstRow 40, x 5 on page
        // row 42 is at (2 * 100 + 5) * 3 = 615.
        const size_t at = (size_t(y - rows.firstRow) * rows.width + size_t(rect.x)) * 3;
        pixels.append(reinterpret_cast<const char*>(rows.pixels.data() + at), size_t(rect.w) * 3);
    }
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
    // The predictor parameters must name the same 3 channels and row width the data was packed
    // with, or a reader would undo the prediction wrongly.
    image.replaceStreamData(DeflatePredicted(bytes, size_t(rect.w) * 3, uint32_t(rect.h), 3),
                            QPDFObjectHandle::newName("/FlateDecode"), PredictorParms(3, uint32_t(rect.w)));
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(rect.w));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(rect.h));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return image;
}

}  // namespace jpm::pdf
