// SPDX-License-Identifier: MIT
// Data without a header of its own: uncompressed rows, MH, MR, MMR and JBIG,
// described by the settings the registered callback hands over.
#include <string>

#include "CodecFixture.h"
#include "Encoders.h"

namespace codectest {
namespace {

// Data of a format; MH also in its T.4 form with EOLs (kMhEol, a test-only tag).
constexpr uint32_t kMhEol = 1000 + kMh;

// Turns packed one-bit rows into the coding under test. The tag kMhEol is known only here: callers
// pass format % 1000 to the decoder, which turns 1000 + kMh back into kMh, so the decoder gets
// both MH forms under one format. This works as long as the real format values stay below 1000.
std::vector<uint8_t> Coded(uint32_t format, const std::vector<uint8_t>& bits, uint32_t w, uint32_t h) {
    switch (format) {
        case kMh: return testsupport::EncodeFax(bits, w, h, testsupport::FaxKind::MH);
        case kMhEol: return testsupport::EncodeFax(bits, w, h, testsupport::FaxKind::MHWithEol);
        case kMr: return testsupport::EncodeFax(bits, w, h, testsupport::FaxKind::MR);
        case kMmr: return testsupport::EncodeFax(bits, w, h, testsupport::FaxKind::MMR);
        case kJbig: return testsupport::EncodeJbig(bits, w, h);
        default: return bits;  // uncompressed: the packed rows themselves
    }
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct BilevelCase {
    const char* name;
    uint32_t format;
};

class Bilevel : public CodecTest, public ::testing::WithParamInterface<BilevelCase> {};

TEST_P(Bilevel, DecodesEveryPixel) {
    // A row of 203 pixels takes 26 bytes, and the last one holds 3 pixels and 5 bits of padding. A
    // decoder that loses the row alignment shows up from the second row on.
    const uint32_t w = 203, h = 61;  // width not a multiple of 8
    const auto bits = BitPattern(w, h);
    const auto coded = Coded(GetParam().format, bits, w, h);
    Decoded out;
    DecodeDescribed(coded, GetParam().format % 1000, w, h, 1, out);
    ASSERT_EQ(out.status, toolkit::kSuccess);
    ASSERT_EQ(out.bitmap.bitsPerPixel, 1u);
    ASSERT_EQ(out.bitmap.width, int32_t(w));
    ASSERT_EQ(out.bitmap.height, int32_t(h));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(out.Black(x, y), BitAt(bits, w, x, y)) << x << "," << y;
}

TEST_P(Bilevel, TruncatedDataFailsAndHoldsNothing) {
    const uint32_t w = 203, h = 61;
    auto coded = Coded(GetParam().format, BitPattern(w, h), w, h);
    // Half of the data is a cut at an arbitrary bit of a coded row, so a coding may either run out
    // of input or meet a code it cannot read. Both statuses are accepted.
    coded.resize(coded.size() / 2);
    Decoded out;
    DecodeDescribed(coded, GetParam().format % 1000, w, h, 1, out);
    EXPECT_TRUE(out.status == toolkit::kTruncated || out.status == toolkit::kDecodeFailed)
        << out.status;
    EXPECT_EQ(out.bitmap.flags & kBitmapHasStorage, 0u);
    // The flag speaks for this bitmap only; the byte count also shows that no other bitmap storage
    // was left behind by the failed decode.
    EXPECT_EQ(toolkit::HeldBitmapBytes(), 0u);
}

// A page declared far beyond the budget is refused before the codec runs,
// however little data describes it (a white fax page codes to a few bytes).
TEST_P(Bilevel, HugeDeclaredPageIsRefusedBeforeAllocating) {
    const uint32_t w = 16, h = 16;
    const auto coded = Coded(GetParam().format, BitPattern(w, h), w, h);
    // 60000 pixels take 7500 bytes a row, so 60000 rows need 450,000,000 bytes against a budget of
    // 1,048,576.
    toolkit::SetLimits({.maxMemory = 1 << 20});
    // Resetting after the encoding keeps earlier use out of the peak, which then measures the
    // refused decode. Staying under 64 KiB shows that the page was not allocated first and given
    // up later.
    toolkit::ResetStatistics();
    Decoded out;
    DecodeDescribed(coded, GetParam().format % 1000, 60000, 60000, 1, out);
    EXPECT_TRUE(out.status == toolkit::kOverBudget || out.status == toolkit::kTooManyPixels)
        << out.status;
    EXPECT_LT(toolkit::GetStatistics().peakBytes, 64u * 1024);
}

// Both MH forms run through the same tests; the last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Codings, Bilevel,
                         ::testing::Values(BilevelCase{"uncompressed", kUncompressed},
                                           BilevelCase{"mh", kMh}, BilevelCase{"mh_eol", kMhEol},
                                           BilevelCase{"mr", kMr},
                                           BilevelCase{"mmr", kMmr}, BilevelCase{"jbig", kJbig}),
                         [](const auto& p) { return std::string(p.param.name); });

struct FaxCorruption {
    const char* name;
    uint32_t format;
};

class FaxCorrupt : public CodecTest, public ::testing::WithParamInterface<FaxCorruption> {};

// A run of zero bits longer than any code: an EOL where none may be in T.4,
// no code at all in T.6 and JBIG.
TEST_P(FaxCorrupt, GarbageFailsToDecode) {
    const uint32_t w = 203, h = 61;
    auto coded = Coded(GetParam().format, BitPattern(w, h), w, h);
    // Sixteen bytes make a run of 128 zero bits. It starts a quarter of the way in, so valid data
    // comes before it and the decoder is already at work when it meets the run. The coded data has
    // to be at least 21 bytes long for the loop to stay inside it.
    for (size_t i = coded.size() / 4; i < coded.size() / 4 + 16; ++i) coded[i] = 0x00;
    Decoded out;
    DecodeDescribed(coded, GetParam().format % 1000, w, h, 1, out);
    EXPECT_EQ(out.status, toolkit::kDecodeFailed);
    EXPECT_EQ(out.bitmap.flags & kBitmapHasStorage, 0u);
}

// Uncompressed data is not in this list, because zeroed bytes there are simply other pixels and
// nothing could fail.
INSTANTIATE_TEST_SUITE_P(Codings, FaxCorrupt,
                         ::testing::Values(FaxCorruption{"mh", kMh}, FaxCorruption{"mh_eol", kMhEol},
                                           FaxCorruption{"mr", kMr},
                                           FaxCorruption{"mmr", kMmr},
                                           FaxCorruption{"jbig", kJbig}),
                         [](const auto& p) { return std::string(p.param.name); });

// The depth of the data and that of the bitmap are separate, as 2 and 4 bit levels come out in an
// 8 bit bitmap.
struct DepthCase {
    const char* name;
    uint32_t bits;
    uint32_t bitmapDepth;
};

class UncompressedDepth : public CodecTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(UncompressedDepth, RowsAreByteAligned) {
    const DepthCase& c = GetParam();
    const uint32_t w = 13, h = 5;
    // Rounds up to whole bytes: 13 pixels take 4 bytes at 2 bits, 7 at 4 bits, 13 at 8 bits and 39
    // at 24 bits.
    const uint32_t rowBytes = (w * c.bits + 7) / 8;
    std::vector<uint8_t> data(size_t{rowBytes} * h);
    // 37 is odd, so the values do not repeat within 256 bytes, and the largest case has 39 * 5 =
    // 195. A pixel read from the wrong byte therefore differs at the depths that use whole bytes.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    Decoded out;
    DecodeDescribed(data, kUncompressed, w, h, c.bits, out);
    ASSERT_EQ(out.status, toolkit::kSuccess);
    ASSERT_EQ(out.bitmap.bitsPerPixel, c.bitmapDepth);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* row = data.data() + size_t{y} * rowBytes;
            uint32_t expected = 0;
            if (c.bits == 24) {
                // The first byte of a pixel lands in the highest of the three positions, the third
                // in the lowest.
                expected = uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2];
            } else {
                const uint32_t perByte = 8 / c.bits;
                // Pixels fill a byte from its high bits down. At 2 bits, x = 5 is in byte 1 with a
                // shift of 8 - 2 * 2 = 4; in the first row that byte is 37 + 11 = 0x30, which
                // gives level 3.
                const uint32_t level = row[x / perByte] >> (8 - c.bits * (x % perByte + 1)) &
                                       ((1u << c.bits) - 1);
                // The level is repeated in the three channels as it is, without scaling: level 3
                // of a 2 bit image is expected as 0x030303, not as white.
                expected = level * 0x010101u;
            }
            ASSERT_EQ(out.Pixel(x, y), expected) << x << "," << y;
        }
    Decoded shortData;
    // One missing byte leaves the last row incomplete, which has to fail and not be filled up.
    data.pop_back();
    DecodeDescribed(data, kUncompressed, w, h, c.bits, shortData);
    EXPECT_EQ(shortData.status, toolkit::kTruncated);
}

INSTANTIATE_TEST_SUITE_P(Depths, UncompressedDepth,
                         ::testing::Values(DepthCase{"grey8", 8, 8}, DepthCase{"rgb24", 24, 24},
                                           DepthCase{"grey4_levels", 4, 8},
                                           DepthCase{"grey2_levels", 2, 8}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CodecTest, UncompressedDepthWithoutABitmapIsRefused) {
    // 4 x 4 at 16 bits needs 32 bytes, so 64 rule out short data as the cause and the depth is
    // what is refused.
    const std::vector<uint8_t> data(64, 0);
    Decoded out;
    DecodeDescribed(data, kUncompressed, 4, 4, 16, out);
    EXPECT_EQ(out.status, toolkit::kBadDepth);
}

TEST_F(CodecTest, JbigOfAnotherWidthIsAMismatch) {
    // A JBIG stream states its own width, so the 64 it was coded with can be compared with the 72
    // declared here. The bytes alone could not tell.
    const auto coded = testsupport::EncodeJbig(BitPattern(64, 8), 64, 8);
    Decoded out;
    DecodeDescribed(coded, kJbig, 72, 8, 1, out);
    EXPECT_EQ(out.status, toolkit::kSizeMismatch);
}

}  // namespace
}  // namespace codectest
