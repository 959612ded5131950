// SPDX-License-Identifier: MIT
// A decoded image kept with the request it came from, for the caches that
// hand out copies of it (the page's, a document's).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "PageDecodeCache.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {

uint64_t HashOf(std::span<const uint8_t> data);

// One decoded image with the data and settings it came from. The data is
// compared byte for byte on a hit (a hash alone could be made to collide),
// so it is kept too, and taken from the budget like the image.
class KeptImage {
public:
    KeptImage(const DecodeRequest& request, uint64_t hash);
    ~KeptImage();
    KeptImage(const KeptImage&) = delete;
    KeptImage& operator=(const KeptImage&) = delete;

    bool Reserve();
    HostBitmap& image() { return image_; }
    // kSuccess, or the failure the data gave.
    int32_t status = kSuccess;
    bool Matches(const DecodeRequest& request, uint64_t hash) const;
    // The data and the image's storage.
    uint64_t Bytes() const;

private:
    DecodeRequest request_;
    uint64_t hash_;
    std::vector<uint8_t> data_;
    HostBitmap image_{};
    bool reserved_ = false;
};

// A copy of `from` in `to`, which holds no storage.
int32_t CopyBitmap(const HostBitmap& from, HostBitmap& to);

}  // namespace toolkit::codecs
