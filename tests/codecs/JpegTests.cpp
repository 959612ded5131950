// SPDX-License-Identifier: MIT
// Codings identified from their first bytes without a callback: JPEG,
// JBIG2 files, and data no decoder knows.
#include <cmath>
#include <string>

#include "CodecFixture.h"
#include "Encoders.h"

namespace codectest {
namespace {

// Decodes JPEG, JBIG and JBIG2 data, and bytes of no known coding, then checks status, pixels and
// memory use. JPEG is lossy, so MeanError averages the absolute difference over all samples,
// taking red from the top byte of a 24-bit pixel; it divides by the bitmap's size and must follow
// a successful decode. Bilevel data has to match bit for bit. Jbig2File builds its container with
// Bytes and serves both the budget test and the pixel test. Limits and statistics are shared
// toolkit state, so the budget test sets them anew before each decode.
double MeanError(const Decoded& out, const std::vector<uint8_t>& samples, int components) {
    double error = 0;
    const int32_t w = out.bitmap.width, h = out.bitmap.height;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < components; ++c) {
                const int shift = components == 3 ? 16 - 8 * c : 0;
                const int got = static_cast<int>(out.Pixel(x, y) >> shift & 0xFF);
                error += std::abs(got - samples[(size_t(y) * w + x) * components + c]);
            }
    return error / (double(w) * h * components);
}

class JpegDecode : public CodecTest, public ::testing::WithParamInterface<int> {};

TEST_P(JpegDecode, StaysCloseToTheSource) {
    const int components = GetParam();
    const uint32_t w = 48, h = 40;
    const auto samples = Ramps(w, h, components);
    const auto coded = testsupport::EncodeJpeg(samples, w, h, components, 95);
    Decoded out;
    DecodeIdentified(coded, w, h, 8, out);
    ASSERT_EQ(out.status, toolkit::kSuccess);
    ASSERT_EQ(out.bitmap.bitsPerPixel, components == 1 ? 8u : 24u);
    EXPECT_LT(MeanError(out, samples, components), 3.0);
}

TEST_P(JpegDecode, TruncatedFailsAndHoldsNothing) {
    const int components = GetParam();
    const uint32_t w = 48, h = 40;
    auto coded = testsupport::EncodeJpeg(GreyPattern(w, h, 8, uint16_t(components)), w, h, components);
    // Each fraction is applied to a fresh copy, as shortening the stream in place would make the
    // second cut depend on the first.
    for (const double keep : {0.1, 0.6}) {
        auto cut = coded;
        cut.resize(static_cast<size_t>(cut.size() * keep));
        Decoded out;
        DecodeIdentified(cut, w, h, 8, out);
        EXPECT_TRUE(out.status == toolkit::kTruncated || out.status == toolkit::kDecodeFailed)
            << keep << ": " << out.status;
        // The result is still in scope here, so the failed decode itself must have released
        // whatever it had allocated.
        EXPECT_EQ(toolkit::HeldBitmapBytes(), 0u);
    }
}

// Every count other than 1 is named rgb, so a further value needs a name of its own: test names
// within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(Components, JpegDecode, ::testing::Values(1, 3),
                         [](const auto& p) { return p.param == 1 ? "grey" : "rgb"; });

TEST_F(CodecTest, JpegOfAnotherSizeIsAMismatch) {
    const auto coded = testsupport::EncodeJpeg(GreyPattern(16, 16, 8), 16, 16, 1);
    Decoded out;
    // One column too many is declared while the height is right, so the width alone must trigger
    // the mismatch.
    DecodeIdentified(coded, 17, 16, 8, out);
    EXPECT_EQ(out.status, toolkit::kSizeMismatch);
}

// Big-endian bytes built up in order.
struct Bytes {
    // As the only member of an aggregate, it can be filled straight from a braced list, which is
    // how Jbig2File writes the file header.
    std::vector<uint8_t> v;
    Bytes& U8(uint8_t b) { v.push_back(b); return *this; }
    Bytes& U32(uint32_t x) {
        // The highest byte goes first: 0x01020304 is stored as 01 02 03 04. The counter must be
        // signed, because the loop ends when it drops to -8.
        for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
        return *this;
    }
    Bytes& Append(const std::vector<uint8_t>& more) {
        // The argument must not be this object's own vector, since inserting a range of a vector
        // into itself is undefined.
        v.insert(v.end(), more.begin(), more.end());
        return *this;
    }
    // A segment with a one-byte page association and no referred-to segments.
    Bytes& Segment(uint32_t number, uint8_t type, uint8_t page, const std::vector<uint8_t>& data) {
        // The header takes 4 + 1 + 1 + 1 + 4 = 11 bytes, and its length field counts the data
        // only. Empty data is allowed and leaves just the header.
        return U32(number).U8(type).U8(0).U8(page).U32(static_cast<uint32_t>(data.size())).Append(data);
    }
};

// A JBIG2 file of one page holding one immediate generic region coded with
// MMR, the T.6 data coming from libtiff's encoder.
std::vector<uint8_t> Jbig2File(const std::vector<uint8_t>& bits, uint32_t w, uint32_t h) {
    // The page information is 19 bytes: four 32-bit fields, a flags byte and a 16-bit striping
    // field written as two zero bytes. The methods return a reference to the temporary, so the
    // vector is copied out before the statement ends.
    const auto pageInfo = Bytes{}.U32(w).U32(h).U32(0).U32(0).U8(0).U8(0).U8(0).v;
    // The region covers the whole page from position 0, 0. With MMR set no adaptive template bytes
    // follow the flags, so the coded data starts right after them, at byte 18.
    const auto region = Bytes{}
                            .U32(w).U32(h).U32(0).U32(0)
                            .U8(0)  // combination: OR
                            .U8(1)  // MMR
                            .Append(testsupport::EncodeFax(bits, w, h, testsupport::FaxKind::MMR))
                            .v;
    // The opening list is the 8-byte signature, a flags byte and a 32-bit page count of 1. Segment
    // numbers rise from 0, and the final end-of-file segment belongs to no page, hence its page 0.
    return Bytes{{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1}}
        .Segment(0, 48, 1, pageInfo)
        .Segment(1, 38, 1, region)
        .Segment(2, 49, 1, {})
        .Segment(3, 51, 0, {})
        .v;
}

// jbigkit and jbig2dec each hold a whole image of their own besides the
// delivered one: it counts in the peak, and the budget refuses it.
TEST_F(CodecTest, BilevelLibrariesImagesCountAgainstTheBudget) {
    constexpr uint32_t w = 2048, h = 2048;
    // One image is 256 bytes a row times 2048 rows, 512 KiB.
    constexpr uint64_t image = uint64_t(w / 8) * h;
    const auto bits = BitPattern(w, h);
    const auto jbig = testsupport::EncodeJbig(bits, w, h);
    const auto jbig2 = Jbig2File(bits, w, h);
    const auto decode = [&](bool isJbig2, Decoded& out) {
        // JBIG is decoded with its coding named, whereas the JBIG2 file is recognised from its
        // signature.
        if (isJbig2) DecodeIdentified(jbig2, w, h, 1, out);
        else DecodeDescribed(jbig, kJbig, w, h, 1, out);
    };
    for (const bool isJbig2 : {false, true}) {
        const char* name = isJbig2 ? "JBIG2" : "JBIG";
        // The previous pass leaves its small budget in place, which would make the unlimited
        // decode of the second coding fail.
        toolkit::SetLimits({});
        toolkit::ResetStatistics();
        {
            Decoded out;
            decode(isJbig2, out);
            ASSERT_EQ(out.status, toolkit::kSuccess) << name;
        }
        EXPECT_GE(toolkit::GetStatistics().peakBytes, 2 * image) << name;
        // At 768 KiB the budget has room for one image but not for two, so the decode passes only
        // if the library's own copy goes uncounted.
        toolkit::SetLimits({.maxMemory = image * 3 / 2});
        toolkit::ResetStatistics();
        Decoded out;
        decode(isJbig2, out);
        EXPECT_EQ(out.status, toolkit::kOverBudget) << name;
        // Refusing is not enough: the peak shows that the budget was not exceeded on the way to
        // the refusal.
        EXPECT_LE(toolkit::GetStatistics().peakBytes, image * 3 / 2) << name;
    }
}

TEST_F(CodecTest, Jbig2FileDecodesEveryPixel) {
    // A width of 77 ends each row five bits into its tenth byte, so the handling of partly used
    // bytes is tested too.
    const uint32_t w = 77, h = 19;
    const auto bits = BitPattern(w, h);
    const auto file = Jbig2File(bits, w, h);
    Decoded out;
    DecodeIdentified(file, w, h, 1, out);
    ASSERT_EQ(out.status, toolkit::kSuccess);
    ASSERT_EQ(out.bitmap.bitsPerPixel, 1u);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(out.Black(x, y), BitAt(bits, w, x, y)) << x << "," << y;

    auto cut = file;
    // The last two segments are bare headers of 11 bytes each, so 22 of the 30 bytes are theirs
    // and the other 8 come off the end of the MMR data.
    cut.resize(cut.size() - 30);  // loses the end of the region and the end-of-page segment
    Decoded truncated;
    DecodeIdentified(cut, w, h, 1, truncated);
    EXPECT_NE(truncated.status, toolkit::kSuccess);
}

struct Unknown {
    const char* name;
    std::vector<uint8_t> bytes;
};

class Identification : public CodecTest, public ::testing::WithParamInterface<Unknown> {};

TEST_P(Identification, UnknownDataIsUnsupported) {
    Decoded out;
    DecodeIdentified(GetParam().bytes, 8, 8, 8, out);
    EXPECT_EQ(out.status, toolkit::kUnsupportedCoding);
    EXPECT_EQ(out.bitmap.flags & kBitmapHasStorage, 0u);
}

// Several entries are near misses: a JPEG 2000 start marker followed by something other than SIZ,
// the first two bytes of a JPEG and no more, and a JP2 signature with only its last byte changed.
// They fail if identification settles for a partial match or reads past short data.
INSTANTIATE_TEST_SUITE_P(
    Data, Identification,
    ::testing::Values(Unknown{"empty", {}}, Unknown{"text", {'h', 'e', 'l', 'l', 'o', '!', '!', '!'}},
                      Unknown{"soc_without_siz", {0xFF, 0x4F, 0xFF, 0x52, 0, 0}},
                      Unknown{"half_jpeg_marker", {0xFF, 0xD8}},
                      Unknown{"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
                      Unknown{"jp2_signature_damaged",
                              {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0B}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace codectest
