// SPDX-License-Identifier: MIT
// JPEG 2000 through DecodeFromMemory: lossless fixtures made with Grok come
// back pixel for pixel, grey levels at the declared depth, damage fails.
#include <cmath>
#include <string>

#include "CodecFixture.h"
#include "Encoders.h"

namespace codectest {
namespace {

// Encodes small synthetic images as JPEG 2000, decodes them through DecodeIdentified and compares
// status, bitmap format and pixels with the source. Parameterised suites cover lossless layouts
// and cut streams, while single tests take subsampled colour, lossy coding, wrong sizes, a broken
// header and a memory budget. Expected values are computed from the samples given to the encoder,
// with DeliveredGrey turning a grey sample into the level due at the declared depth. The failure
// tests alter the coded bytes, the declared size or the toolkit's limits once the stream is
// encoded, so the encoder itself works on sound input.
struct LosslessCase {
    const char* name;
    uint16_t components;
    uint8_t precision;
    uint32_t declared;  // ImageInfo bits per pixel
    bool jp2;
    uint32_t tileSize;
};

// The level a sample of `precision` bits is delivered at for a declared depth.
uint8_t DeliveredGrey(uint32_t v, int precision, uint32_t declared) {
    // A declared depth outside 1 to 8, such as the 12 of grey12_scaled, is delivered at 8 bits.
    // Both ranges are then mapped end to end and rounded: the 3-bit sample 5 declared as 4 bits
    // gives 5 * 15 / 7 = 10.7, hence 11.
    const int to = declared >= 1 && declared <= 8 ? static_cast<int>(declared) : 8;
    const double scaled = v * ((1 << to) - 1) / double((1 << precision) - 1);
    return static_cast<uint8_t>(std::lround(scaled));
}

class Jpeg2000Lossless : public CodecTest, public ::testing::WithParamInterface<LosslessCase> {};

TEST_P(Jpeg2000Lossless, DecodesEveryPixel) {
    const LosslessCase& c = GetParam();
    const uint32_t w = 37, h = 23;
    // The pattern is held in bytes, so a precision above 8 starts from 8-bit samples and is
    // widened below.
    const auto samples = GreyPattern(w, h, c.precision > 8 ? 8 : c.precision, c.components);
    std::vector<uint16_t> wide(samples.begin(), samples.end());
    // The top bits are repeated in the new low ones, so both ends of the range are reached: at 12
    // bits 0xFF becomes 0xFFF and 0xAB becomes 0xABA. A shift alone would stop at 0xFF0. The
    // shifts hold for precisions 9 to 16.
    if (c.precision > 8)  // spread over the full range of the wider precision
        for (auto& v : wide) v = static_cast<uint16_t>(v << (c.precision - 8) | v >> (16 - c.precision));
    const auto coded = testsupport::EncodeJ2k(std::span<const uint16_t>(wide), w, h, c.components,
                                              c.precision, {.jp2 = c.jp2, .tileSize = c.tileSize});

    Decoded out;
    DecodeIdentified(coded, w, h, c.declared, out);
    ASSERT_EQ(out.status, toolkit::kSuccess);
    ASSERT_EQ(out.bitmap.width, int32_t(w));
    ASSERT_EQ(out.bitmap.height, int32_t(h));
    const bool colour = c.components >= 3;
    ASSERT_EQ(out.bitmap.bitsPerPixel, colour ? 24u : 8u);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Stepping by the coded component count passes over the fourth sample of
            // rgba_drops_alpha, which would otherwise be taken for the next pixel's red.
            const size_t at = (size_t{y} * w + x) * c.components;
            if (colour) {
                // The source bytes are compared unscaled, which works because the colour cases all
                // have precision 8. A colour case of another precision would need scaling as in
                // the grey branch.
                const uint32_t rgb = uint32_t{samples[at]} << 16 | uint32_t{samples[at + 1]} << 8 |
                                     samples[at + 2];
                ASSERT_EQ(out.Pixel(x, y), rgb) << x << "," << y;
            } else {
                ASSERT_EQ(out.Grey(x, y), DeliveredGrey(wide[at], c.precision, c.declared))
                    << x << "," << y;
            }
        }
}

// The grey3 cases change nothing but the declared depth, so they pin down the scaling. In
// grey_tiled_jp2, 37 x 23 pixels in tiles of 16 make 3 x 2 tiles, the last column of tiles 5
// pixels wide and the last row 7 high.
INSTANTIATE_TEST_SUITE_P(
    Codings, Jpeg2000Lossless,
    ::testing::Values(LosslessCase{"grey8", 1, 8, 8, false, 0},
                      LosslessCase{"grey3_declared4", 1, 3, 4, false, 0},
                      LosslessCase{"grey3_declared3", 1, 3, 3, false, 0},
                      LosslessCase{"grey3_declared8", 1, 3, 8, false, 0},
                      LosslessCase{"grey1", 1, 1, 1, false, 0},
                      LosslessCase{"grey12_scaled", 1, 12, 12, false, 0},
                      LosslessCase{"rgb", 3, 8, 8, false, 0},
                      LosslessCase{"rgb_jp2", 3, 8, 8, true, 0},
                      LosslessCase{"rgba_drops_alpha", 4, 8, 8, false, 0},
                      LosslessCase{"grey_tiled_jp2", 1, 8, 8, true, 16}),
    [](const auto& p) { return std::string(p.param.name); });

// Half-resolution colour components are repeated over the pixels they cover.
TEST_F(CodecTest, Jpeg2000SubsampledComponentsAreUpsampled) {
    const uint32_t w = 21, h = 15;  // odd: the last column and row have no partner
    const auto samples = GreyPattern(w, h, 8, 3);
    const auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), w, h, 3, 8,
                                              {.subsampleAfterFirst = true});
    Decoded out;
    DecodeIdentified(coded, w, h, 8, out);
    ASSERT_EQ(out.status, toolkit::kSuccess);
    ASSERT_EQ(out.bitmap.bitsPerPixel, 24u);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t full = (size_t{y} * w + x) * 3;
            // Both coordinates are rounded down to even: pixel (5, 3) keeps its own red but takes
            // green and blue from (4, 2). The last column, 20, and the last row, 14, are even and
            // so use samples of their own.
            const size_t half = (size_t{y / 2 * 2} * w + x / 2 * 2) * 3;
            const uint32_t rgb = uint32_t{samples[full]} << 16 | uint32_t{samples[half + 1]} << 8 |
                                 samples[half + 2];
            ASSERT_EQ(out.Pixel(x, y), rgb) << x << "," << y;
        }
}

TEST_F(CodecTest, Jpeg2000LossyStaysClose) {
    const uint32_t w = 64, h = 48;
    const auto samples = Ramps(w, h, 3);
    const auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), w, h, 3, 8,
                                              {.reversible = false, .ratio = 8});
    Decoded out;
    DecodeIdentified(coded, w, h, 8, out);
    ASSERT_EQ(out.status, toolkit::kSuccess);
    double error = 0;
    // Red alone is measured. It needs no mask after the shift, since a 24-bit pixel has nothing
    // above its red byte.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            error += std::abs(int(out.Pixel(x, y) >> 16) - samples[(y * w + x) * 3]);
    // The bound is on the mean, so single pixels may be further off: over 64 x 48 = 3072 pixels
    // the differences must add up to less than 9216.
    EXPECT_LT(error / (w * h), 3.0);
}

// Cut at several points: in the main header, in the tile data, just before EOC,
// and (tiled) between tile-parts.
struct CutCase {
    const char* name;
    bool jp2;
    uint32_t tileSize;
    double keep;  // fraction of the bytes kept
};

class Jpeg2000Truncated : public CodecTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(Jpeg2000Truncated, FailsAndHoldsNothing) {
    const CutCase& c = GetParam();
    const uint32_t w = 40, h = 40;
    const auto samples = GreyPattern(w, h, 8);
    auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), w, h, 1, 8,
                                        {.jp2 = c.jp2, .tileSize = c.tileSize});
    // The product is cut down to whole bytes, so any fraction below 1 loses at least one byte.
    coded.resize(static_cast<size_t>(coded.size() * c.keep));
    Decoded out;
    DecodeIdentified(coded, w, h, 8, out);
    // Where the cut falls decides whether the data is seen as ending early or as undecodable, so
    // either status passes.
    EXPECT_TRUE(out.status == toolkit::kTruncated || out.status == toolkit::kDecodeFailed)
        << out.status;
    // Both checks run while the result is still in scope, so a bitmap allocated before the failure
    // must have been given up by the decode itself, not by later cleanup.
    EXPECT_EQ(out.bitmap.flags & kBitmapHasStorage, 0u);
    EXPECT_EQ(toolkit::HeldBitmapBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cuts, Jpeg2000Truncated,
                         ::testing::Values(CutCase{"header", false, 0, 0.02},
                                           CutCase{"half", false, 0, 0.5},
                                           CutCase{"nearly_all", false, 0, 0.97},
                                           CutCase{"jp2_half", true, 0, 0.5},
                                           CutCase{"jp2_boxes_only", true, 0, 0.05},
                                           CutCase{"tiled_half", false, 16, 0.5}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CodecTest, Jpeg2000CutBetweenTilePartsIsTruncated) {
    const uint32_t w = 32, h = 32;
    const auto samples = GreyPattern(w, h, 8);
    auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), w, h, 1, 8,
                                        {.tileSize = 16});
    // The start of the last tile-part (SOT of tile 3): drop it and everything after.
    size_t lastSot = 0;
    // A match needs the marker FF 90, the segment length 10 and a tile index whose low byte is 3,
    // the last of the four 16 x 16 tiles. The bound i + 5 keeps the furthest byte read inside the
    // data.
    for (size_t i = 0; i + 5 < coded.size(); ++i)
        if (coded[i] == 0xFF && coded[i + 1] == 0x90 && coded[i + 2] == 0 && coded[i + 3] == 10 &&
            coded[i + 5] == 3)
            lastSot = i;
    // Zero means that nothing was found. A real match cannot be there, because the codestream
    // opens with its SOC marker.
    ASSERT_GT(lastSot, 0u);
    // What remains is well formed up to a tile-part boundary, with tile 3 and the end marker gone,
    // so only kTruncated is accepted here.
    coded.resize(lastSot);
    Decoded out;
    DecodeIdentified(coded, w, h, 8, out);
    EXPECT_EQ(out.status, toolkit::kTruncated);
}

TEST_F(CodecTest, Jpeg2000OfAnotherSizeIsAMismatch) {
    const auto samples = GreyPattern(20, 10, 8);
    const auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), 20, 10, 1, 8);
    // Each pair is wrong in one direction only, a column too many or a row too few, so a check of
    // just one side would let one of them through.
    for (const auto& [w, h] : {std::pair{21u, 10u}, std::pair{20u, 9u}}) {
        Decoded out;
        DecodeIdentified(coded, w, h, 8, out);
        EXPECT_EQ(out.status, toolkit::kSizeMismatch) << w << "x" << h;
    }
    Decoded any;  // zero declared size accepts the stream's own
    DecodeIdentified(coded, 0, 0, 8, any);
    EXPECT_EQ(any.status, toolkit::kSuccess);
}

TEST_F(CodecTest, Jpeg2000CorruptHeaderFails) {
    const auto samples = GreyPattern(20, 10, 8);
    auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), 20, 10, 1, 8);
    // The SOC and SIZ markers fill the first four bytes, so offsets are counted from the SIZ
    // length field. The stream stays complete, which is why the failure is kDecodeFailed and not
    // kTruncated.
    coded[4 + 24] = coded[4 + 25] = coded[4 + 26] = coded[4 + 27] = 0;  // tile width 0
    Decoded out;
    DecodeIdentified(coded, 20, 10, 8, out);
    EXPECT_EQ(out.status, toolkit::kDecodeFailed);
}

// A budget too small for the decoded image refuses it before any pixel is
// allocated.
TEST_F(CodecTest, Jpeg2000OverBudgetIsRefusedBeforeAllocating) {
    const uint32_t w = 1024, h = 1024;
    // A constant image codes to very little, so it is the 1 MiB of decoded pixels, not the input,
    // that exceeds the 256 KiB budget.
    const std::vector<uint8_t> flat(size_t{w} * h, 200);
    const auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(flat), w, h, 1, 8);
    toolkit::SetLimits({.maxMemory = 256 * 1024});
    toolkit::ResetStatistics();
    Decoded out;
    DecodeIdentified(coded, w, h, 8, out);
    EXPECT_TRUE(out.status == toolkit::kOverBudget || out.status == toolkit::kNoMemory) << out.status;
    // The limit is a sixteenth of the decoded image and a quarter of the budget, so a decoder that
    // allocated the bitmap first and gave up afterwards would fail here.
    EXPECT_LT(toolkit::GetStatistics().peakBytes, 64u * 1024);
}

}  // namespace
}  // namespace codectest
