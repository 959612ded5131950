// SPDX-License-Identifier: MIT
// Objects of one page that share their data: decoded once, delivered as
// copies, counted against the page's pixel limit and never against a decode
// that fits the budget.
#include <algorithm>
#include <vector>

#include "CodecFixture.h"
#include "Encoders.h"

namespace codectest {
namespace {

using toolkit::kSuccess;
using toolkit::kTooManyPixels;

// Ends the page even when an assertion returns early.
struct Page {
    explicit Page(uint64_t limit) { toolkit::BeginPagePixels(limit); }
    ~Page() { toolkit::EndPagePixels(); }
};

uint64_t Decodes() { return toolkit::GetStatistics().decodes; }

TEST_F(CodecTest, SharedDataDecodesOncePerPageAndEveryCopyHoldsItsPixels) {
    constexpr uint32_t w = 203, h = 61;
    const auto bits = BitPattern(w, h);
    const auto data = testsupport::EncodeJbig(bits, w, h);
    {
        Page page(0);
        const uint64_t before = Decodes();
        for (int object = 0; object < 5; ++object) {
            Decoded out;
            DecodeDescribed(data, kJbig, w, h, 1, out);
            ASSERT_EQ(out.status, kSuccess) << "object " << object;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    ASSERT_EQ(out.Black(int32_t(x), int32_t(y)), BitAt(bits, w, x, y)) << x << "," << y;
        }
        EXPECT_EQ(Decodes() - before, 1u);
    }
    // The next page, and decodes outside any page, decode afresh.
    const uint64_t before = Decodes();
    for (int round = 0; round < 2; ++round) {
        Decoded out;
        DecodeDescribed(data, kJbig, w, h, 1, out);
        ASSERT_EQ(out.status, kSuccess);
    }
    EXPECT_EQ(Decodes() - before, 2u);
}

// Data that fails fails again at once for the objects sharing it; a failure
// for want of memory is tried again, as more may be free by then.
TEST_F(CodecTest, SharedDataThatFailsIsDecodedOnce) {
    constexpr uint32_t w = 203, h = 61;
    auto data = testsupport::EncodeJbig(BitPattern(w, h), w, h);
    data.resize(data.size() / 2);
    {
        Page page(0);
        const uint64_t before = Decodes();
        for (int object = 0; object < 3; ++object) {
            Decoded out;
            DecodeDescribed(data, kJbig, w, h, 1, out);
            EXPECT_EQ(out.status, toolkit::kTruncated) << "object " << object;
        }
        EXPECT_EQ(Decodes() - before, 1u);
    }
    Page page(0);
    toolkit::SetLimits({.maxMemory = 1024});
    const std::vector<uint8_t> grey(64 * 64, 7);
    const uint64_t before = Decodes();
    for (int object = 0; object < 2; ++object) {
        Decoded out;
        DecodeDescribed(grey, kUncompressed, 64, 64, 8, out);
        EXPECT_EQ(out.status, toolkit::kOverBudget) << "object " << object;
    }
    EXPECT_EQ(Decodes() - before, 2u);
}

// A failed decode takes its declared pixels: data that differs and fails
// late cannot repeat the work beyond the page's limit.
TEST_F(CodecTest, FailedDecodesTakeTheirDeclaredPixels) {
    constexpr uint32_t w = 203, h = 61;
    const auto full = testsupport::EncodeJbig(BitPattern(w, h), w, h);
    Page page(2 * w * h);
    const int32_t expected[] = {toolkit::kTruncated, toolkit::kTruncated, kTooManyPixels};
    for (size_t object = 0; object < 3; ++object) {
        const std::vector<uint8_t> cut(full.begin(), full.end() - 8 - std::ptrdiff_t(object));
        Decoded out;
        DecodeDescribed(cut, kJbig, w, h, 1, out);
        EXPECT_EQ(out.status, expected[object]) << "object " << object;
    }
}

// The same bytes read another way are another image.
TEST_F(CodecTest, SameBytesWithOtherSettingsDecodeAgain) {
    std::vector<uint8_t> data(16 * 8);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 3);
    struct Case {
        uint32_t width, height, bitsPerPixel;
    };
    const Case cases[] = {{16, 8, 8}, {8, 16, 8}, {128, 8, 1}, {16, 8, 8}};
    Page page(0);
    const uint64_t before = Decodes();
    for (const Case& c : cases) {
        Decoded out;
        DecodeDescribed(data, kUncompressed, c.width, c.height, c.bitsPerPixel, out);
        ASSERT_EQ(out.status, kSuccess);
        ASSERT_EQ(out.bitmap.width, int32_t(c.width));
        ASSERT_EQ(out.bitmap.height, int32_t(c.height));
        // The pixel that ends the first row of each reading.
        const int32_t x = int32_t(c.width) - 1;
        if (c.bitsPerPixel == 8)
            EXPECT_EQ(out.Grey(x, 0), data[c.width - 1]) << c.width << " x " << c.height;
        else
            EXPECT_EQ(out.Black(x, 0), (data[15] & 1) != 0);
    }
    EXPECT_EQ(Decodes() - before, 3u);  // the last case repeats the first
}

// One codestream drawn at two sizes on a page: each decode is made for the
// size it was asked for (26 of 203 columns needs the fourth level, 203 all
// of them), and a later object of the first size is a copy of that one.
TEST_F(CodecTest, OneCodestreamAskedForAtTwoSizesDecodesEachLevel) {
    constexpr uint32_t w = 203, h = 121;
    const auto samples = Ramps(w, h, 3);
    const auto coded = testsupport::EncodeJ2k(std::span<const uint8_t>(samples), w, h, 3, 8);
    struct Case {
        uint32_t neededWidth, neededHeight;
        int32_t width, height;
    };
    const Case cases[] = {{26, 16, 26, 16}, {w, h, int32_t(w), int32_t(h)}, {26, 16, 26, 16}};
    Page page(0);
    const uint64_t before = Decodes();
    for (const Case& c : cases) {
        ImageInfo info = InfoFor(0, w, h, 8);
        info.neededWidth = c.neededWidth;
        info.neededHeight = c.neededHeight;
        Decoded out;
        out.status = HostDecodeFromMemory(coded.data(), &out.bitmap, kHostBitmapSize, 0, 3,
                                          static_cast<uint32_t>(coded.size()), 0, &info);
        ASSERT_EQ(out.status, kSuccess);
        EXPECT_EQ(out.bitmap.width, c.width) << "asked for " << c.neededWidth;
        EXPECT_EQ(out.bitmap.height, c.height) << "asked for " << c.neededWidth;
    }
    EXPECT_EQ(Decodes() - before, 2u);
}

// A decode takes its pixels from the page's limit, a copy one for every
// 8 bytes it moves: 64 x 64 grey is 4096 pixels decoded, 512 copied.
TEST_F(CodecTest, CopiesTakeAnEighthOfTheirBytesFromThePageLimit) {
    const std::vector<uint8_t> data(64 * 64, 0x5A);
    Page page(4096 + 2 * 512);
    const int32_t expected[] = {kSuccess, kSuccess, kSuccess, kTooManyPixels};
    for (const int32_t status : expected) {
        Decoded out;
        DecodeDescribed(data, kUncompressed, 64, 64, 8, out);
        EXPECT_EQ(out.status, status);
    }
}

// What the cache keeps gives way to a decode that the budget holds without it.
TEST_F(CodecTest, KeptCopiesGiveWayToADecodeThatFitsTheBudget) {
    toolkit::SetLimits({.maxMemory = 1 << 20});
    const std::vector<uint8_t> small(128 * 1024, 1), large(1000 * 960, 2);
    Page page(0);
    {
        Decoded out;
        DecodeDescribed(small, kUncompressed, 128, 1024, 8, out);
        ASSERT_EQ(out.status, kSuccess);
    }
    Decoded out;
    DecodeDescribed(large, kUncompressed, 1000, 960, 8, out);
    EXPECT_EQ(out.status, kSuccess);
    // The small one was dropped, so it decodes again.
    const uint64_t before = Decodes();
    HostBitmapFree(&out.bitmap);
    Decoded again;
    DecodeDescribed(small, kUncompressed, 128, 1024, 8, again);
    EXPECT_EQ(again.status, kSuccess);
    EXPECT_EQ(Decodes() - before, 1u);
}

}  // namespace
}  // namespace codectest
