// SPDX-License-Identifier: MIT
#include <algorithm>
#include <memory>

#include "ToolkitTest.h"

namespace {

using ResizeTest = ToolkitTest;
using TrimTest = ToolkitTest;

// Grey levels of a bitmap, row by row.
std::vector<uint32_t> Levels(const TestBitmap& bitmap) {
    std::vector<uint32_t> levels;
    // A grey level g reads back as g * 0x010101, for example 25 as 0x191919, so the low byte alone
    // is the level.
    for (int32_t y = 0; y < bitmap.record.height; ++y)
        for (int32_t x = 0; x < bitmap.record.width; ++x) levels.push_back(bitmap.At(y, x) & 0xFF);
    return levels;
}

void SetLevels(TestBitmap& bitmap, const std::vector<uint32_t>& levels) {
    // The index runs along the rows: with width 3, level 4 goes to row 1, column 1. The list must
    // not hold more than width * height levels. The factor 0x010101 repeats the level in all three
    // channels, so 41 (0x29) becomes 0x292929.
    for (size_t i = 0; i < levels.size(); ++i)
        bitmap.Set(static_cast<int32_t>(i / static_cast<size_t>(bitmap->width)),
                   static_cast<int32_t>(i % static_cast<size_t>(bitmap->width)), levels[i] * 0x010101u);
}

struct GreyResizeCase {
    const char* name;
    int32_t width, height;
    // Row by row, width * height entries; expected likewise has toWidth * toHeight.
    std::vector<uint32_t> levels;
    int32_t toWidth, toHeight;
    std::vector<uint32_t> expected;
};

class GreyResizeTest : public ToolkitTest, public ::testing::WithParamInterface<GreyResizeCase> {};

TEST_P(GreyResizeTest, GivesTheFilteredLevels) {
    const GreyResizeCase& c = GetParam();
    TestBitmap bitmap(c.width, c.height, 8);
    SetLevels(bitmap, c.levels);
    ASSERT_EQ(HostBitmapResize(bitmap.get(), c.toWidth, c.toHeight, 0), toolkit::kSuccess);
    EXPECT_EQ(bitmap->width, c.toWidth);
    EXPECT_EQ(bitmap->height, c.toHeight);
    EXPECT_EQ(bitmap->bytesPerLine, toolkit::detail::StrideFor(c.toWidth, 8));
    EXPECT_EQ(Levels(bitmap), c.expected);
    EXPECT_EQ(toolkit::HeldBitmapCount(), 1u);  // the old storage went back
}

// A resize combined straight onto a page (its rows are read, not written
// first) multiplies a white page into the same levels.
TEST_P(GreyResizeTest, CombinedUnreadGivesTheFilteredLevels) {
    const GreyResizeCase& c = GetParam();
    TestBitmap bitmap(c.width, c.height, 8);
    SetLevels(bitmap, c.levels);
    ASSERT_EQ(HostBitmapResize(bitmap.get(), c.toWidth, c.toHeight, 0), toolkit::kSuccess);
    // A trim to the bitmap's own size removes no pixel, so the same levels are expected after it.
    ASSERT_EQ(HostBitmapTrim(bitmap.get(), 0, 0, c.toWidth, c.toHeight), toolkit::kSuccess);
    TestBitmap page(c.toWidth, c.toHeight, 8, 0xFFFFFF);
    // Multiplying with white leaves the other factor as it is (255 * v / 255 = v), so the page
    // ends up holding the resized levels themselves.
    ASSERT_EQ(HostBitmapCombine(page.get(), 0, 0, c.toWidth, c.toHeight, bitmap.get(), 0, 0,
                                kCombineMultiply, 0),
              toolkit::kSuccess);
    EXPECT_EQ(Levels(page), c.expected);
    // Drawing from the resize must not use it up: read afterwards, it still gives the same levels.
    EXPECT_EQ(Levels(bitmap), c.expected);
}

// Shrinking averages by the area covered: 101 / 4 = 25.25 gives 25, and from three pixels to two
// each output covers one and a half, so (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) / 1.5 = 150.
// Enlarging interpolates between pixel centres: from two to four the outputs lie at -0.25, 0.25,
// 0.75 and 1.25, the outer two take the edge pixel, and the inner ones are 63.75 and 191.25,
// rounded to 64 and 191. Each axis is handled by its own rule, as the last case shows.
INSTANTIATE_TEST_SUITE_P(
    Filters, GreyResizeTest,
    ::testing::Values(
        GreyResizeCase{"TwoByTwoToOneAverages", 2, 2, {10, 20, 30, 41}, 1, 1, {25}},
        GreyResizeCase{"ThreeToTwoWeighsByArea", 3, 1, {0, 90, 180}, 2, 1, {30, 150}},
        GreyResizeCase{"FourToOneColumn", 4, 2, {0, 40, 80, 200, 200, 200, 200, 200}, 1, 2, {80, 200}},
        GreyResizeCase{"EnlargeInterpolatesLinearly", 2, 1, {0, 255}, 4, 1, {0, 64, 191, 255}},
        GreyResizeCase{"EnlargeRows", 1, 2, {100, 200}, 1, 4, {100, 125, 175, 200}},
        GreyResizeCase{"SameSizeKeepsLevels", 3, 1, {7, 8, 9}, 3, 1, {7, 8, 9}},
        GreyResizeCase{"ShrinkOneAxisEnlargeTheOther", 2, 1, {50, 150}, 1, 2, {100, 100}}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(ResizeTest, ColourChannelsAreFilteredApart) {
    TestBitmap bitmap(2, 2, 24);
    // Each channel is full in exactly one of the four pixels, so all three must come out at a
    // quarter.
    bitmap.Set(0, 0, 0xFF0000);
    bitmap.Set(0, 1, 0x00FF00);
    bitmap.Set(1, 0, 0x0000FF);
    bitmap.Set(1, 1, 0x000000);
    ASSERT_EQ(HostBitmapResize(bitmap.get(), 1, 1, 0), toolkit::kSuccess);
    EXPECT_EQ(bitmap.At(0, 0), 0x404040u);  // 255 / 4 = 63.75 in each channel
}

// Colour levels that differ in every pixel and channel.
void DrawRamp(TestBitmap& bitmap) {
    // For example, the pixel at x = 1, y = 1 gets red 48, green 58 and blue 10.
    for (int32_t y = 0; y < bitmap->height; ++y)
        for (int32_t x = 0; x < bitmap->width; ++x)
            bitmap.Set(y, x, static_cast<uint32_t>((x * 37 + y * 11) % 256) << 16 |
                                 static_cast<uint32_t>((x * 5 + y * 53) % 256) << 8 |
                                 static_cast<uint32_t>((x * y * 7 + 3) % 256));
}

struct UnreadCombineCase {
    const char* name;
    int32_t toWidth, toHeight;  // the resize, from 7 x 9
    int32_t x, y, width, height, sourceX, sourceY;
    uint32_t operation;
};

class UnreadCombineTest : public ToolkitTest, public ::testing::WithParamInterface<UnreadCombineCase> {};

// A resize combined before anything reads it, over a clipped rectangle of
// many rows, against the same resize read pixel by pixel and combined.
TEST_P(UnreadCombineTest, MatchesTheResizeReadFirst) {
    const UnreadCombineCase& c = GetParam();
    // Twins with the same content: unread goes into the combine directly after its resize, while
    // read has each pixel fetched first.
    TestBitmap unread(7, 9, 24), read(7, 9, 24);
    DrawRamp(unread);
    DrawRamp(read);
    ASSERT_EQ(HostBitmapResize(unread.get(), c.toWidth, c.toHeight, 0), toolkit::kSuccess);
    ASSERT_EQ(HostBitmapResize(read.get(), c.toWidth, c.toHeight, 0), toolkit::kSuccess);
    // Reading through At makes the resize real before the combine. The values are kept to check
    // the unread twin at the end.
    std::vector<uint32_t> resized;
    for (int32_t y = 0; y < c.toHeight; ++y)
        for (int32_t x = 0; x < c.toWidth; ++x) resized.push_back(read.At(y, x));
    TestBitmap page(45, 37, 24, 0x808080), expected(45, 37, 24, 0x808080);
    DrawRamp(page);
    DrawRamp(expected);
    ASSERT_EQ(HostBitmapCombine(page.get(), c.x, c.y, c.width, c.height, unread.get(), c.sourceX,
                                c.sourceY, c.operation, 0),
              toolkit::kSuccess);
    ASSERT_EQ(HostBitmapCombine(expected.get(), c.x, c.y, c.width, c.height, read.get(), c.sourceX,
                                c.sourceY, c.operation, 0),
              toolkit::kSuccess);
    // Compares the whole pages, so a stray write outside the clipped rectangle fails as well.
    EXPECT_EQ(page.Bytes(), expected.Bytes());
    EXPECT_NE(page.Bytes(), TestBitmap(45, 37, 24, 0x808080).Bytes());
    // Still the same resize when read afterwards.
    for (int32_t y = 0; y < c.toHeight; ++y)
        for (int32_t x = 0; x < c.toWidth; ++x)
            ASSERT_EQ(unread.At(y, x), resized[static_cast<size_t>(y * c.toWidth + x)]) << y << "," << x;
}

// OffsetsOnBothSides starts five rows above the page, so page row 0 takes source row 4 + 5 = 9.
// ClippedAtTheSourceEnd asks for 45 x 37 from (5, 1) of a 20 x 33 source, which leaves 15 x 32.
// Shrunk asks for 10 x 10 from a source of only 5 x 4.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, UnreadCombineTest,
    ::testing::Values(
        UnreadCombineCase{"WholePageEnlarged", 45, 37, 0, 0, 45, 37, 0, 0, kCombineMultiply},
        UnreadCombineCase{"OffsetsOnBothSides", 40, 50, 3, -5, 30, 40, 2, 4, kCombineAdd},
        UnreadCombineCase{"ClippedAtTheSourceEnd", 20, 33, 10, 2, 45, 37, 5, 1, kCombineMultiply},
        UnreadCombineCase{"Shrunk", 5, 4, 1, 1, 10, 10, 0, 0, kCombineAdd}),
    [](const auto& tested) { return tested.param.name; });

struct MaskedCase {
    const char* name;
    int32_t maskDepth;
    int32_t combines;  // of the mask onto the resize, each at its own offset
};

class UnreadMaskedTest : public ToolkitTest, public ::testing::WithParamInterface<MaskedCase> {};

// A mask combined onto a resize nothing has read, then the resize onto a
// page; the mask changes and goes before the page is drawn. Against the same
// steps on the resize read first.
TEST_P(UnreadMaskedTest, MatchesTheResizeReadFirst) {
    const MaskedCase& c = GetParam();
    TestBitmap unread(7, 9, 24), read(7, 9, 24);
    DrawRamp(unread);
    DrawRamp(read);
    ASSERT_EQ(HostBitmapResize(unread.get(), 40, 50, 0), toolkit::kSuccess);
    ASSERT_EQ(HostBitmapResize(read.get(), 40, 50, 0), toolkit::kSuccess);
    // The read is what matters: it makes the resize real before the masks are drawn. A 24-bit
    // colour has a zero top byte, so the comparison itself holds for any pixel.
    ASSERT_NE(read.At(0, 0), 0xFFFFFFFFu);
    // Held by pointer so that the mask can be destroyed before the resize it was combined onto is
    // read.
    auto mask = std::make_unique<TestBitmap>(30, 41, c.maskDepth, 0xFFFFFF);
    // Two of every five pixels in a row are darkened: to black in a one-bit mask, to level 0x50 in
    // a grey one. Grey also exercises a partial multiply, not just keep or clear.
    for (int32_t y = 0; y < 41; ++y)
        for (int32_t x = 0; x < 30; ++x)
            if ((x * 3 + y * 7) % 5 < 2) mask->Set(y, x, c.maskDepth == 1 ? 0 : 0x505050);
    // Round k draws at (3k, 2k - 1) from mask column k. Round 0 loses the mask's first row above
    // the image; round 5 covers 25 columns from 15 and 41 rows from 9, ending exactly at the 40 x
    // 50 edge.
    for (int32_t k = 0; k < c.combines; ++k)
        for (TestBitmap* image : {&unread, &read})
            ASSERT_EQ(HostBitmapCombine(image->get(), 3 * k, 2 * k - 1, 30, 41, mask->get(), k, 0,
                                        kCombineMultiply, 0),
                      toolkit::kSuccess);
    // The combines above must act with the mask as it was when they were called. Work put off
    // until the page is drawn would otherwise see inverted pixels or storage that is gone.
    ASSERT_EQ(HostBitmapInvert(mask->get(), 0), toolkit::kSuccess);
    mask.reset();
    TestBitmap page(45, 37, 24), expected(45, 37, 24);
    DrawRamp(page);
    DrawRamp(expected);
    ASSERT_EQ(HostBitmapCombine(page.get(), -2, 1, 45, 37, unread.get(), 0, 3, kCombineAdd, 0),
              toolkit::kSuccess);
    ASSERT_EQ(HostBitmapCombine(expected.get(), -2, 1, 45, 37, read.get(), 0, 3, kCombineAdd, 0),
              toolkit::kSuccess);
    EXPECT_EQ(page.Bytes(), expected.Bytes());
    // The masked resize itself must match too, not only the part that reached the page.
    EXPECT_EQ(unread.Bytes(), read.Bytes());
}

INSTANTIATE_TEST_SUITE_P(
    Masks, UnreadMaskedTest,
    ::testing::Values(MaskedCase{"OneBitOnce", 1, 1}, MaskedCase{"OneBitManyTimes", 1, 6},
                      MaskedCase{"GreyOnce", 8, 1}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(ResizeTest, UnreadResizeTrimmedOrFreedHoldsNothing) {
    TestBitmap trimmed(7, 9, 24);
    DrawRamp(trimmed);
    ASSERT_EQ(HostBitmapResize(trimmed.get(), 30, 20, 0), toolkit::kSuccess);
    TestBitmap whole(7, 9, 24);
    DrawRamp(whole);
    ASSERT_EQ(HostBitmapResize(whole.get(), 30, 20, 0), toolkit::kSuccess);
    // The trim comes before any read of this resize. Its pixel (0, 0) must be the one at row 3,
    // column 4 of the untrimmed twin.
    ASSERT_EQ(HostBitmapTrim(trimmed.get(), 4, 3, 20, 10), toolkit::kSuccess);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(trimmed.At(y, x), whole.At(y + 3, x + 4));
    TestBitmap freed(7, 9, 8);
    ASSERT_EQ(HostBitmapResize(freed.get(), 300, 200, 0), toolkit::kSuccess);
    HostBitmapFree(freed.get());
    // Only trimmed and whole remain; the resize freed without being read no longer counts.
    EXPECT_EQ(toolkit::HeldBitmapCount(), 2u);
}

TEST_F(ResizeTest, FillAfterAnUnreadResizeWins) {
    TestBitmap bitmap(7, 9, 24);
    DrawRamp(bitmap);
    ASSERT_EQ(HostBitmapResize(bitmap.get(), 30, 20, 0), toolkit::kSuccess);
    // The fill replaces all the pixels, so a resize still waiting to be written must be dropped,
    // or it would bring the ramp back over the new colour.
    ASSERT_EQ(HostBitmapFill(bitmap.get(), 0x123456), toolkit::kSuccess);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(bitmap.At(y, x), 0x123456u) << y << "," << x;
}

// How the rows of a composed page are read.
enum class RowOrder { Forward, Backward, PixelWrittenHalfway };

struct ComposedCase {
    const char* name;
    int32_t width, height;  // a 24-bit page; 1 MB and more spans several batches of rows
    bool masked;             // a masked layer drawn as well as the background
    RowOrder order;
};

class ComposedPageTest : public ToolkitTest, public ::testing::WithParamInterface<ComposedCase> {};

// A ramp resized to w x h; read once when readFirst, so the
// resize is written before anything draws with it.
void ResizedRamp(TestBitmap& bitmap, int32_t w, int32_t h, bool readFirst) {
    // The assertions here end only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    DrawRamp(bitmap);
    ASSERT_EQ(HostBitmapResize(bitmap.get(), w, h, 0), toolkit::kSuccess);
    if (readFirst) {
        ASSERT_NE(bitmap.At(0, 0), 0xFFFFFFFFu);
    }
}

// The page's layers drawn as a renderer does (a background resized onto a
// fill; a mask, then a resized layer through the inverted mask), on bitmaps
// nothing reads until the page's rows are delivered, against the same steps
// on bitmaps read first.
void ComposePage(TestBitmap& page, bool masked, bool readFirst) {
    const int32_t w = page->width, h = page->height;
    if (readFirst) {
        ASSERT_NE(page.At(0, 0), 0xFFFFFFFFu);
    }
    TestBitmap background(7, 9, 24);
    ASSERT_NO_FATAL_FAILURE(ResizedRamp(background, w, h, readFirst));
    ASSERT_EQ(HostBitmapCombine(page.get(), 0, 0, w, h, background.get(), 0, 0, kCombineMultiply, 0),
              toolkit::kSuccess);
    if (!masked) return;
    // Drawn at (4, 3), the masked area leaves a margin of 4 columns on the left, 5 on the right, 3
    // rows above and 2 below, where only the background shows.
    const int32_t mw = w - 9, mh = h - 5;
    TestBitmap mask(mw, mh, 1), layer(5, 6, 24);
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x)
            if ((x + 2 * y) % 7 < 3) mask.Set(y, x, 0);
    ASSERT_NO_FATAL_FAILURE(ResizedRamp(layer, mw, mh, readFirst));
    // Multiplying by the mask clears the page where the mask is black and keeps it where it is
    // white.
    ASSERT_EQ(HostBitmapCombine(page.get(), 4, 3, mw, mh, mask.get(), 0, 0, kCombineMultiply, 0),
              toolkit::kSuccess);
    // Inverted, the same mask keeps the layer only where it was black before. The mask has already
    // been combined onto the page, and that combine must not pick up the inverted pixels.
    ASSERT_EQ(HostBitmapInvert(mask.get(), 0), toolkit::kSuccess);
    ASSERT_EQ(HostBitmapCombine(layer.get(), 0, 0, mw, mh, mask.get(), 0, 0, kCombineMultiply, 0),
              toolkit::kSuccess);
    // Adding fills in the layer over the masked page. The source starts at (2, 1) but the full mw
    // x mh is asked for, so the last two columns and the last row are clipped.
    ASSERT_EQ(HostBitmapCombine(page.get(), 4, 3, mw, mh, layer.get(), 2, 1, kCombineAdd, 0),
              toolkit::kSuccess);
}

TEST_P(ComposedPageTest, RowsMatchThePageReadFirst) {
    const ComposedCase& c = GetParam();
    TestBitmap page(c.width, c.height, 24, 0xFFFFFF), expected(c.width, c.height, 24, 0xFFFFFF);
    ASSERT_NO_FATAL_FAILURE(ComposePage(page, c.masked, false));
    ASSERT_NO_FATAL_FAILURE(ComposePage(expected, c.masked, true));
    const size_t stride = page->bytesPerLine;
    // Taken from the page that was read first, and patched below whenever the test writes a pixel,
    // so it stays the reference for all rows.
    std::vector<uint8_t> bytes = expected.Bytes();
    // The rows are fetched between this call and HostBitmapRelease.
    ASSERT_EQ(HostBitmapAccess(page.get(), 0), toolkit::kSuccess);
    std::vector<uint8_t> row(stride);
    for (int32_t i = 0; i < c.height; ++i) {
        const int32_t y = c.order == RowOrder::Backward ? c.height - 1 - i : i;
        // In the tall case this happens at row 1250: the rows before it have been delivered, and
        // the write goes to row 1251, the one after the row about to be fetched. Later rows must
        // show it without losing the layers drawn earlier.
        if (c.order == RowOrder::PixelWrittenHalfway && y == c.height / 2) {
            page.Set(y + 1, 2, 0x010203);
            // Column 2 starts at byte 2 * 3 = 6 of its row, and the channels lie red first, so
            // 0x010203 is stored as 1, 2, 3.
            bytes[(y + 1) * stride + 6] = 1, bytes[(y + 1) * stride + 7] = 2, bytes[(y + 1) * stride + 8] = 3;
        }
        ASSERT_EQ(HostBitmapGetRow(page.get(), row.data(), y, static_cast<uint32_t>(stride)), toolkit::kSuccess);
        ASSERT_TRUE(std::equal(row.begin(), row.end(), bytes.begin() + static_cast<ptrdiff_t>(y * stride)))
            << "row " << y;
    }
    EXPECT_EQ(HostBitmapRelease(page.get(), 1, 1), toolkit::kSuccess);
    // After the release the page must still hold all its rows, including the pixel written
    // halfway, whatever order they were fetched in.
    EXPECT_EQ(page.Bytes(), bytes);
}

// The small pages take under 9 kB, while 301 x 2500 at 3 bytes a pixel is about 2.26 MB and so
// spans several batches. Backward asks for the last batch first.
INSTANTIATE_TEST_SUITE_P(
    Pages, ComposedPageTest,
    ::testing::Values(ComposedCase{"Background", 61, 47, false, RowOrder::Forward},
                      ComposedCase{"MaskedLayer", 61, 47, true, RowOrder::Forward},
                      ComposedCase{"TallMaskedLayer", 301, 2500, true, RowOrder::Forward},
                      ComposedCase{"TallBackward", 301, 2500, true, RowOrder::Backward},
                      ComposedCase{"TallWrittenHalfway", 301, 2500, true, RowOrder::PixelWrittenHalfway}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(ResizeTest, OneBitUsesNearestNeighbourAndStaysBilevel) {
    TestBitmap bitmap(4, 2, 1);
    bitmap.Set(0, 1, 0);
    bitmap.Set(1, 2, 0);
    bitmap.Set(1, 3, 0);
    ASSERT_EQ(HostBitmapResize(bitmap.get(), 8, 1, 0), toolkit::kSuccess);
    EXPECT_EQ(bitmap->bitsPerPixel, 1u);
    // Output x samples source (2x + 1) * 4 / 16; the one row samples source row 1.
    EXPECT_EQ(bitmap.Bytes()[0], 0x0F);
    ASSERT_EQ(HostBitmapResize(bitmap.get(), 2, 3, 0), toolkit::kSuccess);
    // A set bit is a black pixel. Output column 0 samples source column 1 * 8 / 4 = 2, which is
    // white, and column 1 samples 3 * 8 / 4 = 6, which is black, so each row starts with the bits
    // 01, or 0x40. The three rows repeat the single source row and are padded to 4 bytes.
    EXPECT_EQ(bitmap.Bytes(), (std::vector<uint8_t>{0x40, 0, 0, 0, 0x40, 0, 0, 0, 0x40, 0, 0, 0}));
}

TEST_F(ResizeTest, WideOneBitRowsKeepEveryByte) {
    TestBitmap bitmap(40, 1, 1);
    for (int32_t x = 0; x < 40; x += 3) bitmap.Set(0, x, 0);
    ASSERT_EQ(HostBitmapResize(bitmap.get(), 80, 1, 0), toolkit::kSuccess);
    // Doubling the width makes output x sample source x / 2. Source columns 0, 3, 6 and so on are
    // black, so outputs 0, 1, 6, 7, 12, 13 are black, through all ten bytes of the row.
    for (int32_t x = 0; x < 80; ++x) EXPECT_EQ(bitmap.At(0, x), (x / 2) % 3 == 0 ? 0u : 0xFFFFFFu) << x;
}

struct RefusedResize {
    const char* name;
    int32_t width, height, mode;
    int32_t status;
};

class ResizeRefusedTest : public ToolkitTest, public ::testing::WithParamInterface<RefusedResize> {};

TEST_P(ResizeRefusedTest, LeavesTheBitmapUnchanged) {
    const RefusedResize& c = GetParam();
    // A limit this small lets a modest size exceed it: 64 x 64 at 24 bits needs 12288 bytes.
    toolkit::SetLimits({.maxMemory = 4096});
    TestBitmap bitmap(1, 1, 24, 0xABCDEF);
    std::vector<uint8_t> before = bitmap.Snapshot();
    EXPECT_EQ(HostBitmapResize(bitmap.get(), c.width, c.height, c.mode), c.status);
    // A refused resize must leave the old pixels in place, so the new storage has to be secured
    // before the old is given up.
    EXPECT_EQ(bitmap.Snapshot(), before);
}

// 70000 x 1 would exceed the 4096-byte budget as well, yet kTooManyPixels is expected, so the side
// limit has to be checked before the budget.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ResizeRefusedTest,
    ::testing::Values(RefusedResize{"ZeroByZero", 0, 0, 0, toolkit::kBadArgument},
                      RefusedResize{"ZeroWidth", 0, 4, 0, toolkit::kBadArgument},
                      RefusedResize{"NegativeHeight", 4, -2, 0, toolkit::kBadArgument},
                      RefusedResize{"UnknownMode", 2, 2, 1, toolkit::kBadArgument},
                      RefusedResize{"OverBudget", 64, 64, 0, toolkit::kOverBudget},
                      RefusedResize{"OverSideLimit", 70000, 1, 0, toolkit::kTooManyPixels}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(ResizeTest, WithoutStorageFails) {
    HostBitmap bitmap{};
    // A record without storage and a missing record are told apart by their status.
    EXPECT_EQ(HostBitmapResize(&bitmap, 2, 2, 0), toolkit::kNoStorage);
    EXPECT_EQ(HostBitmapResize(nullptr, 2, 2, 0), toolkit::kBadArgument);
}

struct TrimCase {
    const char* name;
    int32_t depth;
    int32_t x, y, width, height;
};

class TrimInsideTest : public ToolkitTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(TrimInsideTest, KeepsExactlyTheRectangle) {
    const TrimCase& c = GetParam();
    // At one bit a pixel, 21 columns end in the middle of a byte, so the trims also meet partly
    // used bytes.
    constexpr int32_t kWidth = 21, kHeight = 5;
    TestBitmap bitmap(kWidth, kHeight, c.depth);
    // Gives each position a colour that shows a shifted copy. Grey levels are distinct: columns
    // stop at 20, below the row step of 40, and the largest is 4 * 40 + 20 = 180, which fits a
    // byte.
    auto colourAt = [&](int32_t row, int32_t column) -> uint32_t {
        if (c.depth == 1) return (row + column) % 3 == 0 ? 0 : 0xFFFFFF;
        if (c.depth == 8) return static_cast<uint32_t>(row * 40 + column) * 0x010101u;
        return static_cast<uint32_t>(row << 16 | column << 8 | (row ^ column));
    };
    for (int32_t row = 0; row < kHeight; ++row)
        for (int32_t column = 0; column < kWidth; ++column) bitmap.Set(row, column, colourAt(row, column));
    ASSERT_EQ(HostBitmapTrim(bitmap.get(), c.x, c.y, c.width, c.height), toolkit::kSuccess);
    ASSERT_EQ(bitmap->width, c.width);
    ASSERT_EQ(bitmap->height, c.height);
    EXPECT_EQ(bitmap->bytesPerLine, toolkit::detail::StrideFor(c.width, c.depth));
    for (int32_t row = 0; row < c.height; ++row)
        for (int32_t column = 0; column < c.width; ++column)
            EXPECT_EQ(bitmap.At(row, column), colourAt(row + c.y, column + c.x)) << row << "," << column;
    if (c.depth == 1 && c.width % 8 != 0) {
        // Bits past the last pixel stay clear.
        uint8_t last = bitmap.Bytes()[static_cast<size_t>(c.width / 8)];
        // A width of 13 leaves 5 pixels in the last byte, so the low three bits (0x07) must be
        // zero; a width of 17 leaves one pixel and the mask is 0x7F. Widths that are multiples of
        // 8 have no such byte and are skipped above.
        EXPECT_EQ(last & (0xFF >> (c.width % 8)), 0);
    }
}

// BitsAligned starts at column 8, a byte boundary, while BitsUnaligned starts at column 3, so each
// output byte joins bits of two source bytes. BitsToRowEnd takes columns 5 to 20 and ends exactly
// at the last pixel.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, TrimInsideTest,
    ::testing::Values(TrimCase{"Colour", 24, 3, 1, 10, 3}, TrimCase{"Grey", 8, 0, 0, 21, 5},
                      TrimCase{"GreyCorner", 8, 20, 4, 1, 1}, TrimCase{"BitsAligned", 1, 8, 0, 13, 5},
                      TrimCase{"BitsUnaligned", 1, 3, 2, 17, 2}, TrimCase{"BitsToRowEnd", 1, 5, 0, 16, 1}),
    [](const auto& tested) { return tested.param.name; });

class TrimOutsideTest : public ToolkitTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(TrimOutsideTest, FailsAndLeavesTheBitmap) {
    const TrimCase& c = GetParam();
    TestBitmap bitmap(10, 6, c.depth, 0x808080);
    bitmap.Set(1, 1, 0);
    std::vector<uint8_t> before = bitmap.Snapshot();
    // Only the sign is checked: a refusal may carry any negative status.
    EXPECT_LT(HostBitmapTrim(bitmap.get(), c.x, c.y, c.width, c.height), 0);
    EXPECT_EQ(bitmap.Snapshot(), before);
}

// The bitmap is 10 x 6: PastRight ends at 6 + 5 = 11 and PastBottom at 2 + 5 = 7, each one too
// far. In OverflowingSum, 5 + INT32_MAX does not fit 32 bits, so a bounds check that adds in that
// width could wrap to a negative end and accept the rectangle.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, TrimOutsideTest,
    ::testing::Values(TrimCase{"NegativeX", 8, -1, 0, 5, 5}, TrimCase{"NegativeY", 24, 0, -1, 5, 5},
                      TrimCase{"PastRight", 1, 6, 0, 5, 1}, TrimCase{"PastBottom", 8, 0, 2, 1, 5},
                      TrimCase{"ZeroWidth", 8, 0, 0, 0, 1}, TrimCase{"NegativeHeight", 1, 0, 0, 1, -3},
                      TrimCase{"OverflowingSum", 8, 5, 0, INT32_MAX, 1}),
    [](const auto& tested) { return tested.param.name; });

}  // namespace
