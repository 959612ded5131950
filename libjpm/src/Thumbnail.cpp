// Thumbnails for desktops and previews: the embedded one, else the page
// rendered whole and shrunk with the toolkit's area resampling.
#include <algorithm>
#include <cmath>

#include "HostServices.h"
#include "Library.h"

namespace libjpm {
namespace {

struct Size {
    int32_t width, height;
};

Size FitWithin(int32_t width, int32_t height, uint32_t size) {
    const double scale = std::min({1.0, double(size) / width, double(size) / height});
    return {std::max(1, static_cast<int32_t>(std::lround(width * scale))),
            std::max(1, static_cast<int32_t>(std::lround(height * scale)))};
}

// The filter draws objects at their own scale, so rendering to a smaller
// target would crop rather than shrink: render the page whole instead.
Status LoadPicture(Document& document, Bitmap& bitmap) {
    if (document.Stamp(1, bitmap)) return Done{};
    const auto info = document.Info(1);
    if (!info) return info.error();
    return document.RenderToBitmap(1, info->bitsPerPixel > 8 ? 24u : 8u, bitmap);
}

}  // namespace

Status Thumbnail(Document& document, uint32_t size, Bitmap& bitmap) {
    bitmap.reset();
    if (size == 0) return ErrorFor(kBadArgument);
    if (Status loaded = LoadPicture(document, bitmap); !loaded) return loaded;
    HostBitmap& record = bitmap.record();
    const Size fitted = FitWithin(record.width, record.height, size);
    if (fitted.width == record.width && fitted.height == record.height) return Done{};
    if (const StatusCode status = HostBitmapResize(&record, fitted.width, fitted.height, 0);
        status != 1) {
        bitmap.reset();
        return ErrorFor(status);
    }
    return Done{};
}

}  // namespace libjpm
