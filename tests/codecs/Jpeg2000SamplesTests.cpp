// SPDX-License-Identifier: MIT
// Decoded samples written as bitmap rows while their memory is given back
// batch by batch: every pixel still comes from its own sample, and the
// samples' memory is gone once the rows are written.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "BitmapStorage.h"
#include "CodecFixture.h"
#include "Encoders.h"
#include "codecs/Jpeg2000Samples.h"

namespace codectest {
namespace {

struct SamplesCase {
    const char* name;
    uint16_t components;
    uint8_t precision;
    bool sgnd;
    uint8_t chromaStep;  // dx and dy of every component after the first
};

// Large enough for many bands and batches; odd, with an origin off the
// grid, so sub-sampled components end half-covered.
constexpr uint32_t kWidth = 1601, kHeight = 1203, kX0 = 3, kY0 = 5;

uint32_t CeilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Never 0, so a sample given back (read as zero since) tells itself apart.
int32_t SampleValue(const SamplesCase& c, uint32_t ch, uint32_t sx, uint32_t sy) {
    const int32_t top = (1 << c.precision) - 1;
    const int32_t v = 1 + static_cast<int32_t>((sx * 7 + sy * 13 + ch * 101 + sx * sy) % uint32_t(top));
    return c.sgnd ? v - (1 << (c.precision - 1)) : v;
}

// Grok's layout of one component: samples from (x0, y0) on its own grid.
struct Plane {
    std::vector<int32_t> samples;
    grk_image_comp comp{};
};

Plane MakePlane(const SamplesCase& c, uint32_t ch) {
    const uint8_t step = ch == 0 ? 1 : c.chromaStep;
    Plane plane;
    grk_image_comp& comp = plane.comp;
    comp.dx = comp.dy = step;
    comp.x0 = CeilDiv(kX0, step);
    comp.y0 = CeilDiv(kY0, step);
    comp.w = CeilDiv(kX0 + kWidth, step) - comp.x0;
    comp.h = CeilDiv(kY0 + kHeight, step) - comp.y0;
    comp.stride = comp.w + 9;
    comp.prec = c.precision;
    comp.sgnd = c.sgnd;
    plane.samples.assign(size_t{comp.stride} * comp.h, 0);
    for (uint32_t sy = 0; sy < comp.h; ++sy)
        for (uint32_t sx = 0; sx < comp.stride; ++sx)
            plane.samples[size_t{sy} * comp.stride + sx] = SampleValue(c, ch, std::min(sx, comp.w - 1), sy);
    comp.data = plane.samples.data();
    return plane;
}

// The level delivered for pixel (x, y) of channel ch, from the case's own
// sample formula: the sample covering the pixel, at 8 bits.
uint8_t ExpectedLevel(const SamplesCase& c, uint32_t ch, uint32_t x, uint32_t y) {
    const int64_t step = ch == 0 ? 1 : c.chromaStep;
    // The sample at or left of (above) the pixel on the reference grid; the
    // component's first sample for a pixel before it.
    const auto on = [&](uint32_t origin, uint32_t at, uint32_t count) {
        const int64_t index = (origin + at) / step - CeilDiv(origin, uint32_t(step));
        return static_cast<uint32_t>(std::clamp<int64_t>(index, 0, count - 1));
    };
    const uint32_t sx = on(kX0, x, CeilDiv(kX0 + kWidth, uint32_t(step)) - CeilDiv(kX0, uint32_t(step)));
    const uint32_t sy = on(kY0, y, CeilDiv(kY0 + kHeight, uint32_t(step)) - CeilDiv(kY0, uint32_t(step)));
    const int32_t v = SampleValue(c, ch, sx, sy) + (c.sgnd ? 1 << (c.precision - 1) : 0);
    return static_cast<uint8_t>(std::lround(v * 255.0 / ((1 << c.precision) - 1)));
}

class SamplesWrittenGivingBack : public CodecTest, public ::testing::WithParamInterface<SamplesCase> {};

TEST_P(SamplesWrittenGivingBack, EveryPixelFromItsSampleAndTheSamplesGone) {
    const SamplesCase& c = GetParam();
    std::vector<Plane> planes;
    for (uint32_t ch = 0; ch < c.components; ++ch) planes.push_back(MakePlane(c, ch));
    std::vector<grk_image_comp> comps;
    for (const Plane& plane : planes) comps.push_back(plane.comp);
    grk_image image{};
    image.x0 = kX0;
    image.y0 = kY0;
    image.x1 = kX0 + kWidth;
    image.y1 = kY0 + kHeight;
    image.numcomps = c.components;
    image.comps = comps.data();

    const auto maps = toolkit::codecs::MapComponents(image, c.components, 8);
    ASSERT_TRUE(maps.has_value());
    const bool colour = c.components == 3;
    Decoded out;
    ASSERT_EQ(toolkit::detail::CreateBitmap(out.bitmap, kWidth, kHeight, colour ? 24 : 8,
                                            toolkit::detail::Contents::Unset),
              toolkit::kSuccess);
    toolkit::codecs::WriteSamplesGivingBack(image, *maps, out.bitmap);

    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            if (!colour) {
                ASSERT_EQ(out.Grey(int32_t(x), int32_t(y)), ExpectedLevel(c, 0, x, y)) << x << "," << y;
                continue;
            }
            const uint32_t expected = uint32_t{ExpectedLevel(c, 0, x, y)} << 16 |
                                      uint32_t{ExpectedLevel(c, 1, x, y)} << 8 | ExpectedLevel(c, 2, x, y);
            ASSERT_EQ(out.Pixel(int32_t(x), int32_t(y)), expected) << x << "," << y;
        }
    // Whole pages only are given back, and the page where two bands meet
    // is kept: most, not all, of each plane reads zero now.
    for (const Plane& plane : planes) {
        const auto zero = std::count(plane.samples.begin(), plane.samples.end(), 0);
        EXPECT_GT(double(zero), 0.5 * double(plane.samples.size())) << "of " << plane.samples.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SamplesWrittenGivingBack,
    ::testing::Values(SamplesCase{"rgb8", 3, 8, false, 1}, SamplesCase{"rgb8_chroma_halved", 3, 8, false, 2},
                      SamplesCase{"rgb8_chroma_quartered", 3, 8, false, 4},
                      SamplesCase{"rgb_signed", 3, 8, true, 1}, SamplesCase{"grey12", 1, 12, false, 1},
                      SamplesCase{"grey8", 1, 8, false, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// Through the decoder: an image that spans many bands and batches of
// Grok's own buffers comes back pixel for pixel.
// Samples are given back only when their buffer is one the allocator maps
// afresh (32 MiB and more); a smaller one is reused by the next decode,
// which would fault every page given back in again.
TEST(SamplesWorthGivingBack, OnlyWhenAComponentsSamplesReachThirtyTwoMebibytes) {
    struct Case {
        const char* name;
        uint32_t strides[2];
        uint32_t rows[2];
        bool worth;
    };
    constexpr uint32_t kMiBOfSamples = (1u << 20) / sizeof(int32_t);
    const Case cases[] = {
        {"A4 background at a third", {827, 0}, {1170, 0}, false},
        {"exactly at the mark", {kMiBOfSamples, 0}, {32, 0}, true},
        {"a row short of the mark", {kMiBOfSamples, 0}, {31, 0}, false},
        {"the scan's component", {2717, 0}, {3701, 0}, true},
        {"small luma, chroma halved", {1024, 512}, {1024, 512}, false},
        {"a large second component only", {16, kMiBOfSamples}, {16, 40}, true},
    };
    for (const Case& c : cases) {
        std::vector<grk_image_comp> comps(2);
        std::vector<toolkit::codecs::ComponentMap> maps;
        for (size_t i = 0; i < 2; ++i) {
            if (c.strides[i] == 0) continue;
            comps[i].stride = comps[i].w = c.strides[i];
            comps[i].h = c.rows[i];
            toolkit::codecs::ComponentMap map{};
            map.comp = &comps[i];
            maps.push_back(std::move(map));
        }
        EXPECT_EQ(toolkit::codecs::SamplesWorthGivingBack(maps), c.worth) << c.name;
    }
}

TEST_F(CodecTest, Jpeg2000LargeImageDecodesEveryPixel) {
    const uint32_t w = 900, h = 700;
    const auto samples = GreyPattern(w, h, 8, 3);
    const auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), w, h, 3, 8, {});
    Decoded out;
    DecodeIdentified(coded, w, h, 8, out);
    ASSERT_EQ(out.status, toolkit::kSuccess);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t at = (size_t{y} * w + x) * 3;
            const uint32_t rgb = uint32_t{samples[at]} << 16 | uint32_t{samples[at + 1]} << 8 | samples[at + 2];
            ASSERT_EQ(out.Pixel(int32_t(x), int32_t(y)), rgb) << x << "," << y;
        }
}

}  // namespace
}  // namespace codectest
