// SPDX-License-Identifier: MIT
// Thumbnails for desktops and previews: the embedded one, shrunk with the
// toolkit's area resampling when it is larger than asked; else the page
// composed straight at the thumbnail's size.
#include <algorithm>
#include <cmath>

#include "HostServices.h"
#include "Library.h"

namespace libjpm {
namespace {

struct Size {
    int32_t width, height;
};

// The scale is capped at 1, so nothing is enlarged. 2000 x 1000 within 256 takes the smaller
// ratio, 0.128, and gives 256 x 128; a side that would round to 0 becomes 1.
Size FitWithin(int32_t width, int32_t height, uint32_t size) {
    const double scale = std::min({1.0, double(size) / width, double(size) / height});
    return {std::max(1, static_cast<int32_t>(std::lround(width * scale))),
            std::max(1, static_cast<int32_t>(std::lround(height * scale)))};
}

Status Shrink(Bitmap& bitmap, uint32_t size) {
    HostBitmap& record = bitmap.record();
    const Size fitted = FitWithin(record.width, record.height, size);
    if (fitted.width == record.width && fitted.height == record.height) return Done{};
    if (const StatusCode status = HostBitmapResize(&record, fitted.width, fitted.height, 0);
        status != 1) {
        // A failed resize leaves the caller an empty bitmap, not the unshrunk one.
        bitmap.reset();
        return ErrorFor(status);
    }
    return Done{};
}

}  // namespace

Status Thumbnail(Document& document, uint32_t size, Bitmap& bitmap, bool& composed) {
    bitmap.reset();
    composed = false;
    if (size == 0) return ErrorFor(kBadArgument);
    // Once page 1 yields its embedded thumbnail, the result of shrinking it is final: a failure
    // there does not fall back to composing the page.
    if (document.Stamp(1, bitmap)) return Shrink(bitmap, size);
    bitmap.reset();
    const auto info = document.Info(1);
    if (!info) return info.error();
    // FitWithin divides by both sides and takes them as int32_t, so zero and anything past
    // INT32_MAX must be refused before the casts.
    if (info->width == 0 || info->height == 0 || info->width > INT32_MAX || info->height > INT32_MAX)
        return ErrorFor(kBadArgument);
    const Size fitted = FitWithin(static_cast<int32_t>(info->width), static_cast<int32_t>(info->height), size);
    // A 1-bit page is drawn at 8 bits too, which leaves room for grey levels at the reduced size.
    const uint32_t depth = info->bitsPerPixel > 8 ? 24u : 8u;
    // Set before the render, so it is true even when the render fails.
    composed = true;
    return document.RenderToBitmap(1, depth, bitmap,
                                   Document::Size{static_cast<uint32_t>(fitted.width),
                                                  static_cast<uint32_t>(fitted.height)});
}

}  // namespace libjpm
