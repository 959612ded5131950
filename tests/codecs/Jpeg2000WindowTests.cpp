// SPDX-License-Identifier: MIT
// JPEG 2000 decoded for a window of the image: every pixel of the window,
// at the level decoded, is the whole image's at that level, up to the
// window's edges, wherever they fall between the level's samples.
#include <string>

#include "CodecFixture.h"
#include "Encoders.h"

namespace codectest {
namespace {

// Six resolutions: 203, 102, 51, 26, 13, 7 columns.
constexpr uint32_t kWidth = 203, kHeight = 121;

struct WindowCase {
    const char* name;
    uint32_t x0, y0, x1, y1;            // on the full-size grid
    uint32_t neededWidth, neededHeight;  // 0: the full size
};

class Jpeg2000Window : public CodecTest, public ::testing::WithParamInterface<WindowCase> {};

void DecodeNeeding(std::span<const uint8_t> coded, const WindowCase& c, Decoded& out) {
    ImageInfo info = InfoFor(0, kWidth, kHeight, 8);
    info.neededWidth = c.neededWidth;
    info.neededHeight = c.neededHeight;
    out.status = HostDecodeFromMemory(coded.data(), &out.bitmap, kHostBitmapSize, 0, 3,
                                      static_cast<uint32_t>(coded.size()), 0, &info);
}

TEST_P(Jpeg2000Window, HoldsTheWholeImagesPixelsUpToItsEdges) {
    const WindowCase& c = GetParam();
    const auto samples = GreyPattern(kWidth, kHeight, 8, 3);
    const auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), kWidth, kHeight, 3, 8);
    Decoded whole;
    DecodeNeeding(coded, c, whole);
    ASSERT_EQ(whole.status, toolkit::kSuccess);

    const uint64_t before = toolkit::WindowedDecodes();
    toolkit::SetDecodeWindows({toolkit::DecodeWindow{coded, c.x0, c.y0, c.x1, c.y1}});
    Decoded window;
    DecodeNeeding(coded, c, window);
    toolkit::ClearDecodeWindows();
    ASSERT_EQ(window.status, toolkit::kSuccess);
    EXPECT_EQ(toolkit::WindowedDecodes() - before, 1u);
    ASSERT_EQ(window.bitmap.width, whole.bitmap.width);
    ASSERT_EQ(window.bitmap.height, whole.bitmap.height);

    // The window on the level's grid: its first sample, and the last one
    // any of its full-size pixels falls in.
    uint32_t step = 1;
    while ((kWidth + step - 1) / step != uint32_t(whole.bitmap.width)) step *= 2;
    const auto first = [&](uint32_t at) { return int32_t(at / step); };
    const auto end = [&](uint32_t at) { return int32_t((at + step - 1) / step); };
    int differ = 0;
    for (int32_t y = first(c.y0); y < end(c.y1); ++y)
        for (int32_t x = first(c.x0); x < end(c.x1); ++x) differ += window.Pixel(x, y) != whole.Pixel(x, y);
    EXPECT_EQ(differ, 0);
    // Rows away from the window are not decoded: they read cleared.
    const int32_t away = first(c.y0) >= 8 ? 0 : whole.bitmap.height - 1;
    EXPECT_EQ(window.Pixel(first(c.x0), away), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Jpeg2000Window,
    ::testing::Values(WindowCase{"inside", 50, 30, 110, 70, 0, 0},
                      WindowCase{"at_the_origin", 0, 0, 40, 20, 0, 0},
                      WindowCase{"at_the_far_corner", 160, 90, kWidth, kHeight, 0, 0},
                      WindowCase{"two_by_two", 101, 61, 103, 63, 0, 0},
                      WindowCase{"halved_odd_edges", 51, 31, 111, 71, 102, 61},
                      WindowCase{"quartered", 37, 21, 101, 63, 51, 31},
                      WindowCase{"quartered_at_the_far_corner", 150, 81, kWidth, kHeight, 51, 31}),
    [](const ::testing::TestParamInfo<WindowCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace codectest
