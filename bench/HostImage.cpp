// SPDX-License-Identifier: MIT
#include "HostImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/Toolkit.h"
#include "HostServices.h"

namespace bench {
namespace {

// This check stays in every build, unlike assert, and names the failed step before aborting.
void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench: %s failed\n", what);
        std::abort();
    }
}

}  // namespace

// The order matters: the record gets its dimensions, then storage, then a fill of that storage. A
// finished object therefore has pixels to write to.
HostImage::HostImage(int width, int height, int bitsPerPixel) {
    Require(HostBitmapInit(&record_, kHostBitmapSize, width, height, bitsPerPixel) == 1,
            "HostBitmapInit");
    Require(HostBitmapAllocate(&record_, 1) == 1, "HostBitmapAllocate");
    Require(HostBitmapFill(&record_, 0xFFFFFF) == 1, "HostBitmapFill");
}

// Both records briefly refer to the same storage. Clearing the source's flags makes its destructor
// skip the free, so the storage is released once.
HostImage::HostImage(HostImage&& other) noexcept : record_(other.record_) {
    other.record_ = HostBitmap{};
}

HostImage::~HostImage() {
    if (record_.flags & kBitmapHasStorage) HostBitmapFree(&record_);
}

uint8_t* HostImage::Pixels() const { return toolkit::PixelRow(record_, 0); }

// Source rows are packed, while bitmap rows start bytesPerLine apart, so each row is copied
// separately.
HostImage HostImage::FromImage(const Image& image) {
    HostImage bitmap(image.width, image.height, image.components == 3 ? 24 : 8);
    size_t rowBytes = static_cast<size_t>(image.width) * image.components;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(bitmap.Pixels() + static_cast<size_t>(y) * bitmap.record_.bytesPerLine,
                    &image.samples[y * rowBytes], rowBytes);
    return bitmap;
}

HostImage HostImage::FromBilevel(const Bilevel& mask) {
    HostImage bitmap(mask.width, mask.height, 1);
    for (int y = 0; y < mask.height; ++y)
        std::memcpy(bitmap.Pixels() + static_cast<size_t>(y) * bitmap.record_.bytesPerLine,
                    &mask.bits[y * mask.Stride()], mask.Stride());
    return bitmap;
}

// One copy of the whole block, padding included, works because both bitmaps are made with the same
// dimensions and depth and so share a row length.
HostImage HostImage::Copy() const {
    HostImage copy(record_.width, record_.height, static_cast<int>(record_.bitsPerPixel));
    std::memcpy(copy.Pixels(), Pixels(), Bytes());
    return copy;
}

}  // namespace bench
