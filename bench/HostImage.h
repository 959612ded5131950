// SPDX-License-Identifier: MIT
// A HostBitmap owned for the length of a benchmark, made through the host
// services and filled from the page art.
#pragma once

#include <cstdint>

#include "HostRecords.h"
#include "PageArt.h"

namespace bench {

class HostImage {
public:
    // Width x height x depth with storage; aborts the benchmark run on failure,
    // since nothing measured after that would mean anything.
    HostImage(int width, int height, int bitsPerPixel);
    static HostImage FromImage(const Image& image);
    static HostImage FromBilevel(const Bilevel& mask);
    HostImage Copy() const;

    HostImage(HostImage&& other) noexcept;
    HostImage& operator=(HostImage&&) = delete;
    HostImage(const HostImage&) = delete;
    ~HostImage();

    HostBitmap* get() { return &record_; }
    const HostBitmap* get() const { return &record_; }
    uint64_t Bytes() const { return uint64_t{record_.bytesPerLine} * record_.height; }
    uint8_t* Pixels() const;

private:
    HostImage() = default;
    HostBitmap record_{};
};

}  // namespace bench
