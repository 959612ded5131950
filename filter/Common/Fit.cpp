// SPDX-License-Identifier: MIT
// The page composed at the target bitmap's size when the host asks for it
// (LoadRequest pageFit): every object is resized once, straight from its
// decoded size to the size it takes on the target, and placed by the ratio
// target / page. JPEG 2000 objects are told that size, so the decoder may
// stop at a lower resolution level.
#include <limits>

#include "Jpm.h"

namespace fltjpm {

namespace {

inline constexpr uint32_t kWhite = 0xFFFFFF;
// Targets up to this many pixels a side keep every coordinate product in
// 64 bits; no host makes bitmaps that large.
inline constexpr int32_t kMaxFittedSide = 1 << 24;

// One direction of the page: its size in the page header and on the target.
struct Axis {
    int64_t page;
    int64_t target;
};

int64_t FloorDivide(int64_t numerator, int64_t denominator) {
    int64_t quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --quotient;
    return quotient;
}

// A page coordinate on the target, rounded to the nearest; every edge goes
// through this one mapping, so objects that meet on the page meet there.
int64_t OnTarget(int64_t coordinate, const Axis& axis) {
    return FloorDivide(2 * coordinate * axis.target + axis.page, 2 * axis.page);
}

// Where one object lands along one axis, in target pixels: resized to
// `scaled`, then trimmed to [trimStart, trimStart + visible), which is
// drawn at `position`.
struct Placement {
    int64_t scaled;
    int64_t trimStart;
    int64_t visible;
    int64_t position;
};

bool FitsHost(int64_t value) {
    return value >= 1 && value <= std::numeric_limits<int32_t>::max();
}

// The same object on the full page: decoded side times the ratio (as the
// crop path computes it), trimmed by the object's offset and drawn at the
// layout object's offset. A trim that would not lie inside the scaled
// object fails here as the host refuses it there.
StatusCode Place(uint16_t numerator, uint16_t denominator, int64_t decodedSide,
                 uint32_t objectOffset, uint32_t layoutOffset, const Axis& axis,
                 Placement* placement) {
    if (denominator == 0) return STATUS_BAD_FORMAT;
    const double side = double(numerator) / double(denominator) * double(decodedSide);
    if (!(side >= 1.0 && side < double(std::numeric_limits<int32_t>::max()) + 1.0))
        return STATUS_BAD_FORMAT;
    const int64_t scaled = int64_t(side);
    const int64_t trim = int64_t(int32_t(objectOffset));
    if (trim < 0 || trim >= scaled) return STATUS_BAD_FORMAT;

    const int64_t drawn = int64_t(int32_t(layoutOffset));
    const int64_t origin = OnTarget(drawn - trim, axis);
    const int64_t start = OnTarget(drawn, axis);
    int64_t end = OnTarget(drawn - trim + scaled, axis);
    if (end <= start) end = start + 1;  // what shows on the page shows on the target
    placement->scaled = end - origin;
    placement->trimStart = start - origin;
    placement->visible = end - start;
    placement->position = start;
    if (!FitsHost(placement->scaled) || !FitsHost(placement->visible) ||
        placement->position < std::numeric_limits<int32_t>::min() ||
        placement->position > std::numeric_limits<int32_t>::max())
        return STATUS_BAD_FORMAT;
    return STATUS_SUCCESS;
}

// The object's full size: the image header's, which a decoder that stopped
// at a lower resolution level delivers less of.
int64_t FullSide(uint32_t headerSide, int32_t decodedSide) {
    return int64_t(headerSide) > int64_t(decodedSide) ? int64_t(headerSide) : int64_t(decodedSide);
}

struct ObjectPlacement {
    Placement x;
    Placement y;
};

StatusCode PlaceObject(const ObjectRecord& object, const LayoutHeader& layout, int64_t width,
                       int64_t height, const Axis& across, const Axis& down,
                       ObjectPlacement* placement) {
    const ObjectScale& scale = object.scale;
    StatusCode status = Place(scale.horizontalNumerator, scale.horizontalDenominator, width,
                              object.header.horizontalOffset, layout.horizontalOffset, across,
                              &placement->x);
    if (status != STATUS_SUCCESS) return status;
    return Place(scale.verticalNumerator, scale.verticalDenominator, height,
                 object.header.verticalOffset, layout.verticalOffset, down, &placement->y);
}

void ReleaseStorage(HostBitmap* bitmap) {
    if (bitmap->flags & kBitmapHasStorage) HostBitmapFree(bitmap);
}

// A new white 8-bit bitmap in a record the caller has cleared.
StatusCode NewGrey(HostBitmap* bitmap, int32_t width, int32_t height) {
    StatusCode status = HostBitmapInit(bitmap, kHostBitmapSize, width, height, 8);
    if (status != STATUS_SUCCESS) return status;
    HostBitmapPrepareGrey(bitmap);
    status = HostBitmapAllocate(bitmap, 1);
    if (status == STATUS_SUCCESS) status = HostBitmapFill(bitmap, kWhite);
    return status;
}

// Resize and trim as the placement says.
StatusCode ResizeAndTrim(HostBitmap* bitmap, const ObjectPlacement& placement) {
    StatusCode status = HostBitmapResize(bitmap, int32_t(placement.x.scaled),
                                         int32_t(placement.y.scaled), 0);
    if (status != STATUS_SUCCESS) return status;
    return HostBitmapTrim(bitmap, int32_t(placement.x.trimStart), int32_t(placement.y.trimStart),
                          int32_t(placement.x.visible), int32_t(placement.y.visible));
}

// A bilevel object shrunk by nearest neighbour would lose thin strokes, so
// it is made grey (the levels a combine gives it: set 0, clear 255) and
// area-averaged. The result goes back into the caller's record.
StatusCode ShrinkBilevel(HostBitmap* bitmap, const ObjectPlacement& placement) {
    HostBitmap grey;
    HostMemSet(&grey, 0, kHostBitmapSize);
    const int32_t width = bitmap->width;
    const int32_t height = bitmap->height;
    StatusCode status = NewGrey(&grey, width, height);
    if (status == STATUS_SUCCESS)
        status = HostBitmapCombine(&grey, 0, 0, width, height, bitmap, 0, 0, kCombineMultiply, 0);
    ReleaseStorage(bitmap);
    if (status == STATUS_SUCCESS) status = ResizeAndTrim(&grey, placement);
    if (status == STATUS_SUCCESS) {
        HostMemSet(bitmap, 0, kHostBitmapSize);
        status = NewGrey(bitmap, grey.width, grey.height);
    }
    if (status == STATUS_SUCCESS)
        status = HostBitmapCombine(bitmap, 0, 0, grey.width, grey.height, &grey, 0, 0,
                                   kCombineMultiply, 0);
    ReleaseStorage(&grey);
    return status;
}

// Decodes one object and brings it to its size and place on the target.
StatusCode LoadFittedObject(LoadRequest* request, HostFileHandle file, const ObjectRecord& object,
                            const LayoutHeader& layout, const Axis& across, const Axis& down,
                            HostBitmap* bitmap) {
    // The size the decoder is asked for comes from the image header; an
    // object whose header gives no usable size is decoded whole.
    const ImageHeader& header = object.imageHeader;
    ObjectPlacement wanted;
    const bool sized = PlaceObject(object, layout, header.width, header.height, across, down,
                                   &wanted) == STATUS_SUCCESS;
    StatusCode status = DecodeObjectNeeding(request, file, object, bitmap,
                                            sized ? uint32_t(wanted.x.scaled) : 0,
                                            sized ? uint32_t(wanted.y.scaled) : 0);
    ObjectPlacement placement;
    if (status == STATUS_SUCCESS)
        status = PlaceObject(object, layout, FullSide(header.width, bitmap->width),
                             FullSide(header.height, bitmap->height), across, down, &placement);
    if (status == STATUS_SUCCESS) {
        const bool shrinks =
            placement.x.scaled < bitmap->width || placement.y.scaled < bitmap->height;
        status = bitmap->bitsPerPixel == 1 && shrinks ? ShrinkBilevel(bitmap, placement)
                                                      : ResizeAndTrim(bitmap, placement);
    }
    if (status != STATUS_SUCCESS) ReleaseStorage(bitmap);
    return status;
}

// The layout object's offset on the target; beyond the host's range it
// lies off the target either way.
int32_t PositionOnTarget(uint32_t offset, const Axis& axis) {
    const int64_t position = OnTarget(int64_t(int32_t(offset)), axis);
    if (position < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (position > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return int32_t(position);
}

// Draws one layout object as the crop path does: the same calls in the
// same order, at the position on the target.
void DrawFitted(LoadRequest* request, HostFileHandle file, HostBitmap* page,
                const LayoutObject& layoutObject, const Axis& across, const Axis& down,
                HostBitmap* first, HostBitmap* second, StatusCode* result) {
    const LayoutHeader& layout = layoutObject.header;
    const int32_t x = PositionOnTarget(layout.horizontalOffset, across);
    const int32_t y = PositionOnTarget(layout.verticalOffset, down);
    const int32_t w = page->width;
    const int32_t h = page->height;
    switch (layout.style) {
    case 0:  // the first object masks the second
        LoadFittedObject(request, file, layoutObject.objects[0], layout, across, down, first);
        LoadFittedObject(request, file, layoutObject.objects[1], layout, across, down, second);
        HostBitmapCombine(page, x, y, w, h, first, 0, 0, kCombineMultiply, 0);
        HostBitmapInvert(first, 0);
        HostBitmapCombine(second, 0, 0, w, h, first, 0, 0, kCombineMultiply, 0);
        *result = HostBitmapCombine(page, x, y, w, h, second, 0, 0, kCombineAdd, 0);
        return;
    case 1:
    case 2:
    case 3:
        LoadFittedObject(request, file, layoutObject.objects[0], layout, across, down, first);
        *result = HostBitmapCombine(page, x, y, w, h, first, 0, 0, kCombineMultiply, 0);
        return;
    default:
        return;
    }
}

}  // namespace

bool FitsPageToTarget(const LoadRequest& request, const JpmDocument& document) {
    const HostBitmap& target = *request.bitmap;
    return request.pageFit == kScalePageToTarget && document.pageHeader.width >= 1 &&
           document.pageHeader.height >= 1 && target.width <= kMaxFittedSide &&
           target.height <= kMaxFittedSide;
}

StatusCode ComposeFittedLayoutObjects(LoadRequest* request, HostFileHandle file,
                                      LoadContext* context) {
    const JpmDocument& document = *context->document;
    const uint32_t count = document.pageHeader.layoutCount;
    if (count == 0 || document.layoutObjects == nullptr) return STATUS_SUCCESS;
    const uint32_t start = FirstLayoutObjectIsThumbnail(document) ? 1 : 0;
    HostBitmap* page = context->pageBitmap;
    const Axis across{int64_t(document.pageHeader.width), int64_t(page->width)};
    const Axis down{int64_t(document.pageHeader.height), int64_t(page->height)};

    StatusCode result = STATUS_SUCCESS;
    HostBitmap first;
    HostBitmap second;
    for (uint32_t index = start; index < count; ++index) {
        HostMemSet(&first, 0, kHostBitmapSize);
        HostMemSet(&second, 0, kHostBitmapSize);
        DrawFitted(request, file, page, document.layoutObjects[index], across, down, &first,
                   &second, &result);
        ReleaseStorage(&first);
        ReleaseStorage(&second);
    }
    return result;
}

}  // namespace fltjpm
