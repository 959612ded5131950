// SPDX-License-Identifier: MIT
// Shared by the decoder tests: decoding through the public entry points,
// reading pixels back, and the check that nothing is held afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "HostServices.h"
#include "toolkit/Codecs.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace codectest {

// Format identifiers of the decode settings.
inline constexpr uint32_t kUncompressed = 153, kMh = 66, kMr = 67, kMmr = 68, kJbig = 115;

struct Settings {
    uint32_t format = 0, width = 0, height = 0, bitsPerPixel = 0;
    int calls = 0;
};

inline StatusCode FillSettings(void*, DecodeSettings* settings, void* userData) {
    auto* wanted = static_cast<Settings*>(userData);
    ++wanted->calls;
    settings->format = wanted->format;
    settings->width = wanted->width;
    settings->height = wanted->height;
    settings->bitsPerPixel = wanted->bitsPerPixel;
    settings->fieldC = 1;
    return 1;
}

inline ImageInfo InfoFor(uint32_t format, uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    ImageInfo info{};
    info.recordSize = kImageInfoSize;
    info.format = format;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = bitsPerPixel;
    info.flags = 4096;
    return info;
}

// Owns a decoded record and frees it at the end of a case.
struct Decoded {
    HostBitmap bitmap{};
    int32_t status = 0;
    Decoded() = default;
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { HostBitmapFree(&bitmap); }
    uint32_t Pixel(int32_t x, int32_t y) const { return HostBitmapGetPixel(&bitmap, y, x); }
    uint8_t Grey(int32_t x, int32_t y) const { return static_cast<uint8_t>(Pixel(x, y)); }
    bool Black(int32_t x, int32_t y) const { return Pixel(x, y) == 0; }
};

// As the filter decodes compression types 0 to 4: settings through the callback.
inline void DecodeDescribed(std::span<const uint8_t> data, uint32_t format, uint32_t width,
                            uint32_t height, uint32_t bitsPerPixel, Decoded& out) {
    Settings settings{format, width, height, bitsPerPixel};
    HostSetDecodeCallback(FillSettings, &settings);
    ImageInfo info = InfoFor(format, width, height, bitsPerPixel);
    out.status = HostDecodeFromMemory(data.data(), &out.bitmap, kHostBitmapSize, 0, 3,
                                      static_cast<uint32_t>(data.size()), 0, &info);
}

// As the filter decodes any other coding: no callback, the declared size and depth.
inline void DecodeIdentified(std::span<const uint8_t> data, uint32_t width, uint32_t height,
                             uint32_t bitsPerPixel, Decoded& out) {
    ImageInfo info = InfoFor(0, width, height, bitsPerPixel);
    out.status = HostDecodeFromMemory(data.data(), &out.bitmap, kHostBitmapSize, 0, 3,
                                      static_cast<uint32_t>(data.size()), 0, &info);
}

// Levels that vary in both directions, below 2^bits.
inline std::vector<uint8_t> GreyPattern(uint32_t width, uint32_t height, int bits,
                                        uint16_t components = 1) {
    std::vector<uint8_t> samples(size_t{width} * height * components);
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t pixel = i / components, c = i % components;
        const size_t x = pixel % width, y = pixel / width;
        samples[i] = static_cast<uint8_t>((x * 7 + y * 13 + c * 101 + x * y) % (1u << bits));
    }
    return samples;
}

// Smooth ramps, which lossy coders keep well.
inline std::vector<uint8_t> Ramps(uint32_t w, uint32_t h, int components) {
    std::vector<uint8_t> samples(size_t{w} * h * components);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < components; ++c)
                samples[(size_t{y} * w + x) * components + c] =
                    static_cast<uint8_t>(c == 0 ? x * 255 / w : c == 1 ? y * 255 / h : (x + y) * 255 / (w + h));
    return samples;
}

// Packed 1-bit rows (1 = black) with runs of many lengths, so fax and JBIG
// coders use both their short and long codes.
inline std::vector<uint8_t> BitPattern(uint32_t width, uint32_t height) {
    const size_t rowBytes = (width + 7) / 8;
    std::vector<uint8_t> bits(rowBytes * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if ((x / (1 + y % 5) + y / 3) % 3 == 0 || (x > width / 2 && y % 7 == 0))
                bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return bits;
}

inline bool BitAt(const std::vector<uint8_t>& bits, uint32_t width, uint32_t x, uint32_t y) {
    return bits[y * ((width + 7) / 8) + x / 8] & (0x80 >> (x % 8));
}

// Every case ends with nothing held and no fault plan left behind.
class CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        toolkit::ClearFaultPlan();
        toolkit::ResetStatistics();
    }
    void TearDown() override {
        toolkit::ClearFaultPlan();
        toolkit::SetLimits({});
        HostSetDecodeCallback(nullptr, nullptr);
        EXPECT_EQ(toolkit::DescribeHeld(), "");
    }
};

}  // namespace codectest
