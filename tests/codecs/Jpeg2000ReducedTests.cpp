// SPDX-License-Identifier: MIT
// JPEG 2000 decoded for a caller that needs less than the full size: the
// decoder leaves out the most resolution levels that still cover the size
// asked for in both directions, and the pixels are the image's, shrunk.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "CodecFixture.h"
#include "Encoders.h"

namespace codectest {
namespace {

// 203 x 121 has six resolutions: 203, 102, 51, 26, 13, 7 columns.
constexpr uint32_t kWidth = 203, kHeight = 121;

struct ReducedCase {
    const char* name;
    uint32_t neededWidth, neededHeight;
    uint32_t deliveredWidth, deliveredHeight;
    testsupport::J2kOptions options;
    bool declaresSize = true;  // the ImageInfo carries the image's size
};

uint32_t ReducedSide(uint32_t side, uint32_t step) { return (side + step - 1) / step; }

class Jpeg2000Reduced : public CodecTest, public ::testing::WithParamInterface<ReducedCase> {};

// The low band at level r keeps the sample at (x, y) * 2^r of a ramp (the
// wavelet's filters are centred on the even samples and keep straight
// lines), not the mean of the block that starts there.
int SourceAt(const std::vector<uint8_t>& samples, uint32_t x, uint32_t y, int channel) {
    return samples[(size_t{y} * kWidth + x) * 3 + size_t(channel)];
}

TEST_P(Jpeg2000Reduced, DeliversTheSmallestLevelThatCoversTheNeededSize) {
    const ReducedCase& c = GetParam();
    const auto samples = Ramps(kWidth, kHeight, 3);
    const auto coded =
        testsupport::EncodeJ2k(std::span<const uint8_t>(samples), kWidth, kHeight, 3, 8, c.options);
    ImageInfo info = InfoFor(0, c.declaresSize ? kWidth : 0, c.declaresSize ? kHeight : 0, 8);
    info.neededWidth = c.neededWidth;
    info.neededHeight = c.neededHeight;
    Decoded out;
    out.status = HostDecodeFromMemory(coded.data(), &out.bitmap, kHostBitmapSize, 0, 3,
                                      static_cast<uint32_t>(coded.size()), 0, &info);
    ASSERT_EQ(out.status, toolkit::kSuccess);
    ASSERT_EQ(out.bitmap.width, int32_t(c.deliveredWidth));
    ASSERT_EQ(out.bitmap.height, int32_t(c.deliveredHeight));
    const bool reduced = c.deliveredWidth != kWidth;
    EXPECT_EQ(toolkit::GetStatistics().reducedDecodes, reduced ? 1u : 0u);

    // Ramps shrunk by the image's own resolution levels keep their values
    // on the reduced grid; a misaligned grid or a component taken from the
    // wrong place is far off. The last row and column are left out, where
    // the filters reach beyond the image.
    uint32_t step = 1;
    while (ReducedSide(kWidth, step) != c.deliveredWidth) step *= 2;
    int worst = 0;
    for (uint32_t y = 0; y + 1 < c.deliveredHeight; ++y)
        for (uint32_t x = 0; x + 1 < c.deliveredWidth; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int got = int((out.Pixel(int32_t(x), int32_t(y)) >> (16 - 8 * ch)) & 0xFF);
                worst = std::max(worst, std::abs(got - SourceAt(samples, x * step, y * step, ch)));
            }
    EXPECT_LE(worst, c.options.subsampleAfterFirst ? 12 : 4);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Jpeg2000Reduced,
    ::testing::Values(
        ReducedCase{"nothing_asked", 0, 0, kWidth, kHeight, {}},
        ReducedCase{"full_size_asked", kWidth, kHeight, kWidth, kHeight, {}},
        ReducedCase{"larger_than_full", 500, 500, kWidth, kHeight, {}},
        ReducedCase{"only_a_width", 50, 0, kWidth, kHeight, {}},
        ReducedCase{"exactly_half", 102, 61, 102, 61, {}},
        ReducedCase{"one_column_over_half", 103, 61, kWidth, kHeight, {}},
        ReducedCase{"one_row_over_half", 102, 62, kWidth, kHeight, {}},
        ReducedCase{"height_needs_less", 51, 1, 51, 31, {}},
        ReducedCase{"as_small_as_the_levels_go", 1, 1, 7, 4, {}},
        ReducedCase{"jp2_file", 30, 20, 51, 31, {.jp2 = true}},
        ReducedCase{"tiled", 60, 20, 102, 61, {.tileSize = 64}},
        ReducedCase{"lossy", 30, 20, 51, 31, {.reversible = false, .ratio = 10}},
        ReducedCase{"subsampled_components", 30, 20, 51, 31, {.subsampleAfterFirst = true}},
        ReducedCase{"size_not_declared", 30, 20, kWidth, kHeight, {}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The size check is made against the full image, whatever is needed.
TEST_F(CodecTest, Jpeg2000ReducedStillChecksTheDeclaredSize) {
    const auto samples = Ramps(kWidth, kHeight, 3);
    const auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), kWidth, kHeight, 3, 8);
    ImageInfo info = InfoFor(0, 102, 61, 8);
    info.neededWidth = 51;
    info.neededHeight = 31;
    Decoded out;
    out.status = HostDecodeFromMemory(coded.data(), &out.bitmap, kHostBitmapSize, 0, 3,
                                      static_cast<uint32_t>(coded.size()), 0, &info);
    EXPECT_EQ(out.status, toolkit::kSizeMismatch);
    EXPECT_EQ(toolkit::GetStatistics().reducedDecodes, 0u);
}

// A decode at a reduced level is given the budget of that level: a budget
// the full image's decode does not fit serves its eighth.
TEST_F(CodecTest, Jpeg2000ReducedNeedsTheBudgetOfItsLevelOnly) {
    const uint32_t side = 1024;
    const auto samples = GreyPattern(side, side, 8);
    const auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), side, side, 1, 8);
    toolkit::SetLimits({.maxMemory = 512 * 1024});
    Decoded whole;
    DecodeIdentified(coded, side, side, 8, whole);
    EXPECT_TRUE(whole.status == toolkit::kOverBudget || whole.status == toolkit::kNoMemory) << whole.status;
    ImageInfo info = InfoFor(0, side, side, 8);
    info.neededWidth = info.neededHeight = side / 8;
    Decoded eighth;
    eighth.status = HostDecodeFromMemory(coded.data(), &eighth.bitmap, kHostBitmapSize, 0, 3,
                                         static_cast<uint32_t>(coded.size()), 0, &info);
    ASSERT_EQ(eighth.status, toolkit::kSuccess);
    EXPECT_EQ(eighth.bitmap.width, int32_t(side / 8));
    EXPECT_EQ(toolkit::GetStatistics().reducedDecodes, 1u);
}

}  // namespace
}  // namespace codectest
