// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>

#include "ToolkitTest.h"

namespace {

using CombineTest = ToolkitTest;

// Covers all 65,536 pairs in one call: column d holds the page level and row s the source level,
// each repeated in the three channels to make a grey.
TEST_F(CombineTest, MultiplyRoundsEveryPairOfLevels) {
    TestBitmap page(256, 256, 8);
    TestBitmap source(256, 256, 8);
    for (int32_t d = 0; d < 256; ++d)
        for (int32_t s = 0; s < 256; ++s) {
            page.Set(s, d, static_cast<uint32_t>(d) * 0x010101u);
            source.Set(s, d, static_cast<uint32_t>(s) * 0x010101u);
        }
    ASSERT_EQ(HostBitmapCombine(page.get(), 0, 0, 256, 256, source.get(), 0, 0, kCombineMultiply, 0),
              toolkit::kSuccess);
    // Mismatches are counted and checked once, so that a broken rounding gives one failure and not
    // thousands.
    int wrong = 0;
    // The product is divided by 255 and rounded to the nearest level: 200 x 200 / 255 is 156.86
    // and must give 157, where cutting off would give 156. A tie cannot occur, as 255 is odd.
    for (int32_t d = 0; d < 256; ++d)
        for (int32_t s = 0; s < 256; ++s)
            wrong += (page.At(s, d) & 0xFF) != static_cast<uint32_t>(std::lround(d * s / 255.0));
    EXPECT_EQ(wrong, 0);
}

// Each channel is added on its own and stops at 255, with no carry into its neighbour.
TEST_F(CombineTest, AddSaturates) {
    TestBitmap page(3, 1, 24);
    TestBitmap source(3, 1, 24);
    page.Set(0, 0, 0x102030);
    source.Set(0, 0, 0x0A0B0C);
    // Red is 0xF0 + 0x20 and green 0xF0 + 0x10, which is 0x100 and just one too many; both stop at
    // 0xFF. Blue reaches 0xFF exactly. Sums that wrapped would give 0x1000FF.
    page.Set(0, 1, 0xF0F000);
    source.Set(0, 1, 0x2010FF);
    page.Set(0, 2, 0x000000);
    source.Set(0, 2, 0x000000);
    ASSERT_EQ(HostBitmapCombine(page.get(), 0, 0, 3, 1, source.get(), 0, 0, kCombineAdd, 0), toolkit::kSuccess);
    EXPECT_EQ(page.At(0, 0), 0x1A2B3Cu);
    EXPECT_EQ(page.At(0, 1), 0xFFFFFFu);
    EXPECT_EQ(page.At(0, 2), 0x000000u);
}

// A plain source colour combined onto a plain page of another or the same depth, with the colour
// the page must then show.
struct ConversionCase {
    const char* name;
    int32_t sourceDepth, destinationDepth;
    uint32_t sourceColour, destinationColour;
    uint32_t operation;
    uint32_t expected;
};

class ConversionTest : public ToolkitTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, ConvertsTheSourceToTheDestinationDepth) {
    const ConversionCase& c = GetParam();
    // Widths above 8 take the byte-at-a-time mask paths as well as the tail.
    TestBitmap page(19, 2, c.destinationDepth, c.destinationColour);
    // Nineteen 1-bit pixels are two whole bytes and a tail of three bits.
    TestBitmap source(19, 2, c.sourceDepth, c.sourceColour);
    ASSERT_EQ(HostBitmapCombine(page.get(), 0, 0, 19, 2, source.get(), 0, 0, c.operation, 0), toolkit::kSuccess);
    // The second row is read, so a wrong step from one row to the next would show as well.
    for (int32_t x = 0; x < 19; ++x) EXPECT_EQ(page.At(1, x), c.expected) << x;
}

// The source is converted first and combined after. Grey 0x80 onto 0xFF4020 multiplies each
// channel by 128/255 and gives 0x80, 0x20 and 0x10. Red onto grey first becomes its luma 0x4C and
// is then added to 0. A mask counts as 0 where black and 255 where white, so multiplying by white
// and adding black both keep the page.
INSTANTIATE_TEST_SUITE_P(
    Depths, ConversionTest,
    ::testing::Values(
        ConversionCase{"MaskBlackOntoColourClears", 1, 24, 0x000000, 0x336699, kCombineMultiply, 0x000000},
        ConversionCase{"MaskWhiteOntoColourKeeps", 1, 24, 0xFFFFFF, 0x336699, kCombineMultiply, 0x336699},
        ConversionCase{"MaskWhiteAddedToColourIsWhite", 1, 24, 0xFFFFFF, 0x336699, kCombineAdd, 0xFFFFFF},
        ConversionCase{"MaskBlackAddedToColourKeeps", 1, 24, 0x000000, 0x336699, kCombineAdd, 0x336699},
        ConversionCase{"MaskBlackOntoGreyClears", 1, 8, 0x000000, 0x909090, kCombineMultiply, 0x000000},
        ConversionCase{"MaskWhiteOntoGreyKeeps", 1, 8, 0xFFFFFF, 0x909090, kCombineMultiply, 0x909090},
        ConversionCase{"GreyOntoColourReplicates", 8, 24, 0x808080, 0xFF4020, kCombineMultiply, 0x802010},
        ConversionCase{"ColourOntoColour", 24, 24, 0x8040FF, 0xFFFF80, kCombineMultiply, 0x804080},
        ConversionCase{"ColourOntoGreyByLuma", 24, 8, 0xFF0000, 0x000000, kCombineAdd, 0x4C4C4C},
        ConversionCase{"GreyOntoGrey", 8, 8, 0x404040, 0x202020, kCombineAdd, 0x606060},
        ConversionCase{"DarkGreyOntoBitsThresholds", 8, 1, 0x7F7F7F, 0xFFFFFF, kCombineMultiply, 0x000000},
        ConversionCase{"LightGreyOntoBitsThresholds", 8, 1, 0x808080, 0xFFFFFF, kCombineMultiply, 0xFFFFFF},
        ConversionCase{"ColourAddedToBlackBits", 24, 1, 0xFFFFFF, 0x000000, kCombineAdd, 0xFFFFFF},
        ConversionCase{"BitsOntoBits", 1, 1, 0x000000, 0xFFFFFF, kCombineMultiply, 0x000000}),
    [](const auto& tested) { return tested.param.name; });

// The rectangle asked for on the page and the source pixel that belongs at its top left corner.
struct ClipCase {
    const char* name;
    int32_t x, y, width, height, sourceX, sourceY;
};

class ClipTest : public ToolkitTest, public ::testing::WithParamInterface<ClipCase> {};

// A black 1-bit source multiplied onto a white page: exactly the pixels
// inside the clipped rectangle turn black, whatever the offsets.
TEST_P(ClipTest, TouchesOnlyTheOverlap) {
    const ClipCase& c = GetParam();
    // The source is smaller than the page in both directions, so a rectangle can be cut by the
    // page, by the source or by its own size.
    constexpr int32_t kPageWidth = 12, kPageHeight = 7, kSourceWidth = 9, kSourceHeight = 5;
    for (int32_t depth : {1, 8, 24}) {
        TestBitmap page(kPageWidth, kPageHeight, depth);
        // Black turns a white pixel black at every depth, so each page pixel shows whether it was
        // touched.
        TestBitmap source(kSourceWidth, kSourceHeight, 1, 0x000000);
        ASSERT_EQ(HostBitmapCombine(page.get(), c.x, c.y, c.width, c.height, source.get(), c.sourceX,
                                    c.sourceY, kCombineMultiply, 0),
                  toolkit::kSuccess);
        for (int32_t row = 0; row < kPageHeight; ++row)
            for (int32_t column = 0; column < kPageWidth; ++column) {
                // Taken in 64 bits, because for the case at INT32_MIN column 0 lies 2,147,483,648
                // to the right of the start, one more than an int32_t holds.
                int64_t i = int64_t{column} - c.x, j = int64_t{row} - c.y;
                // A pixel is drawn only if it is inside the requested rectangle and the source has
                // a pixel for it. The page's own edges need no test here, as the loops visit
                // nothing else.
                bool inside = i >= 0 && i < c.width && j >= 0 && j < c.height && c.sourceX + i >= 0 &&
                              c.sourceX + i < kSourceWidth && c.sourceY + j >= 0 &&
                              c.sourceY + j < kSourceHeight;
                EXPECT_EQ(page.At(row, column), inside ? 0u : 0xFFFFFFu)
                    << "depth " << depth << " at " << row << "," << column;
            }
    }
}

// With offsets -3 and -2 the source columns 3 to 8 land on page columns 0 to 5, and its rows 2 to
// 4 on rows 0 to 2. A source start of -4 and -1 leaves page columns 0 to 3 and row 0 alone.
// Rectangles with no overlap, or with no width, still succeed and draw nothing.
INSTANTIATE_TEST_SUITE_P(
    Offsets, ClipTest,
    ::testing::Values(ClipCase{"Inside", 2, 1, 4, 3, 0, 0}, ClipCase{"NegativeOffsets", -3, -2, 12, 7, 0, 0},
                      ClipCase{"PastTheEdges", 8, 5, 12, 7, 0, 0}, ClipCase{"SourceOffset", 0, 0, 12, 7, 6, 3},
                      ClipCase{"NegativeSourceOffset", 0, 0, 12, 7, -4, -1},
                      ClipCase{"EntirelyOutside", 20, 0, 12, 7, 0, 0},
                      ClipCase{"FarNegative", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0},
                      ClipCase{"Empty", 0, 0, 0, 7, 0, 0}),
    [](const auto& tested) { return tested.param.name; });

// A patterned 1-bit mask drawn from every source column 0 to 12 onto grey
// and colour: the whole bytes of an aligned start and the bit by bit
// reading of any other give the same pixels, each computed here.
TEST_F(CombineTest, AMaskDrawnFromAnyColumnKeepsItsPattern) {
    constexpr int32_t kWidth = 40, kHeight = 3;
    // The pattern repeats every 5 columns, which does not divide 8, so neighbouring bytes differ.
    // Row 0 starts black, clear, clear, black, clear, and a mask read one column off would not
    // match.
    const auto black = [](int32_t x, int32_t y) { return (x * 7 + y * 3) % 5 < 2; };
    TestBitmap mask(kWidth, kHeight, 1);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) mask.Set(y, x, black(x, y) ? 0x000000 : 0xFFFFFF);
    for (const int32_t depth : {8, 24})
        for (const uint32_t operation : {kCombineMultiply, kCombineAdd})
            for (int32_t sourceX = 0; sourceX <= 12; ++sourceX) {
                const uint32_t colour = depth == 24 ? 0x336699 : 0x909090;
                TestBitmap page(kWidth, kHeight, depth, colour);
                // Drawn from page column 1, so the page and the mask are out of step by one more
                // column.
                ASSERT_EQ(HostBitmapCombine(page.get(), 1, 0, kWidth, kHeight, mask.get(), sourceX, 0, operation, 0),
                          toolkit::kSuccess);
                for (int32_t y = 0; y < kHeight; ++y)
                    for (int32_t x = 0; x < kWidth; ++x) {
                        // The mask column that lands on page column x: with sourceX 12, page
                        // column 1 shows mask column 12.
                        const int32_t from = x - 1 + sourceX;
                        // Page column 0 and the columns past the mask's last one keep the paper
                        // colour. Elsewhere multiply clears under black and keeps under white,
                        // while add keeps under black and goes to white under white.
                        uint32_t wanted = colour;
                        if (x >= 1 && from < kWidth)
                            wanted = operation == kCombineMultiply ? (black(from, y) ? 0u : colour)
                                                                   : (black(from, y) ? colour : 0xFFFFFFu);
                        // A grey pixel has its level in each channel, so the low byte is enough at
                        // 8 bits.
                        ASSERT_EQ(page.At(y, x) & (depth == 24 ? 0xFFFFFFu : 0xFFu), wanted & (depth == 24 ? 0xFFFFFFu : 0xFFu))
                            << "depth " << depth << " operation " << operation << " source column " << sourceX
                            << " at " << y << "," << x;
                    }
            }
}

TEST_F(CombineTest, StyleZeroPutsTheImageWhereTheMaskIsBlack) {
    // Mask black on the left half: the page shows the image there and keeps its colour elsewhere.
    TestBitmap page(16, 2, 24, 0x204060);
    TestBitmap mask(16, 2, 1);
    TestBitmap image(16, 2, 24, 0xC08000);
    // The comma keeps both rows in the one loop body.
    for (int32_t x = 0; x < 8; ++x) mask.Set(0, x, 0), mask.Set(1, x, 0);
    // Cuts a black hole into the page where the mask is black, ready for the image to be added to.
    ASSERT_EQ(HostBitmapCombine(page.get(), 0, 0, 16, 2, mask.get(), 0, 0, kCombineMultiply, 0), toolkit::kSuccess);
    // The same mask now has to keep the image on the left and clear it on the right, so it is
    // inverted between the two multiplications. Before the first one it would cut the wrong half
    // out of the page.
    ASSERT_EQ(HostBitmapInvert(mask.get(), 0), toolkit::kSuccess);
    ASSERT_EQ(HostBitmapCombine(image.get(), 0, 0, 16, 2, mask.get(), 0, 0, kCombineMultiply, 0), toolkit::kSuccess);
    // On each pixel one side is now 0, so the sum is either the image or the page: 0 + 0xC08000 on
    // the left and 0x204060 + 0 on the right.
    ASSERT_EQ(HostBitmapCombine(page.get(), 0, 0, 16, 2, image.get(), 0, 0, kCombineAdd, 0), toolkit::kSuccess);
    for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(page.At(1, x), x < 8 ? 0xC08000u : 0x204060u) << x;
}

// The rows a reader is given of a page composed without being written:
// through the row access a renderer uses, padding included.
std::vector<uint8_t> RowsRead(TestBitmap& page) {
    const size_t stride = page->bytesPerLine;
    std::vector<uint8_t> rows(stride * static_cast<size_t>(page->height));
    // GetRow is refused unless the access is open, and Release closes it again so that the page
    // can be used or read once more.
    EXPECT_EQ(HostBitmapAccess(page.get(), 0), toolkit::kSuccess);
    for (int32_t y = 0; y < page->height; ++y)
        EXPECT_EQ(HostBitmapGetRow(page.get(), rows.data() + static_cast<size_t>(y) * stride, y,
                                   static_cast<uint32_t>(stride)),
                  toolkit::kSuccess);
    EXPECT_EQ(HostBitmapRelease(page.get(), 1, 1), toolkit::kSuccess);
    return rows;
}

// A plain layer of the page's depth and its vertical place, which may be negative.
struct LayerOnWhiteCase {
    const char* name;
    int32_t depth;
    uint32_t colour;
    int32_t y;  // where the layer's first row lands on the page
};

// Runs each layer case on the toolkit fixture.
class LayerOnWhiteTest : public CombineTest, public ::testing::WithParamInterface<LayerOnWhiteCase> {};

// A layer not written yet multiplied over the whole width of a white page:
// its own levels on the rows it covers, white above and below, the padding
// (61 pixels leave some at both depths) zero.
TEST_P(LayerOnWhiteTest, GivesTheLayersLevelsWhereItLies) {
    const LayerOnWhiteCase& c = GetParam();
    // At 24 bits 61 pixels take 183 bytes of 184, and at 8 bits 61 of 64. The layer is 10 rows
    // shorter than the page, so some white rows always remain.
    constexpr int32_t kWidth = 61, kHeight = 40, kLayerHeight = 30;
    TestBitmap page(kWidth, kHeight, c.depth, 0xFFFFFF);
    TestBitmap layer(kWidth, kLayerHeight, c.depth, c.colour);
    ASSERT_EQ(HostBitmapCombine(page.get(), 0, c.y, kWidth, kLayerHeight, layer.get(), 0, 0, kCombineMultiply, 0),
              toolkit::kSuccess);
    const std::vector<uint8_t> rows = RowsRead(page);
    const size_t stride = page->bytesPerLine, channels = static_cast<size_t>(c.depth / 8);
    // Red, green and blue of the layer in the order in which a 24-bit row stores them.
    const uint8_t levels[3] = {static_cast<uint8_t>(c.colour >> 16), static_cast<uint8_t>(c.colour >> 8),
                               static_cast<uint8_t>(c.colour)};
    for (int32_t y = 0; y < kHeight; ++y) {
        // A start of -4 covers rows 0 to 25, and a start of 10 covers rows 10 to 39, down to the
        // last one.
        const bool covered = y >= c.y && y < c.y + kLayerHeight;
        for (size_t i = 0; i < stride; ++i) {
            // Padding is decided first, as it is zero on white and covered rows alike. For colour
            // the index runs through 0, 1 and 2; for grey it stays at 2, the low byte of the
            // colour.
            const uint8_t wanted = i >= channels * kWidth ? 0 : covered ? levels[3 - channels + i % channels] : 255;
            ASSERT_EQ(rows[static_cast<size_t>(y) * stride + i], wanted) << "row " << y << " byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, LayerOnWhiteTest,
                         ::testing::Values(LayerOnWhiteCase{"ColourInside", 24, 0x336699, 6},
                                           LayerOnWhiteCase{"ColourFromAbove", 24, 0x336699, -4},
                                           LayerOnWhiteCase{"GreyInside", 8, 0x505050, 6},
                                           LayerOnWhiteCase{"GreyToTheBottom", 8, 0x505050, 10}),
                         [](const auto& tested) { return tested.param.name; });

// A layer scaled one pixel wider than the page it is multiplied onto, over
// every column of a white page: each column the page has shows the layer's
// level there (bilinear across, computed here, within a level for rounding),
// the pixel beyond the page and the row padding are not written.
TEST_F(CombineTest, ALayerWiderThanTheWhitePageIsCutToItsColumns) {
    constexpr int32_t kWidth = 45, kHeight = 36, kSourceWidth = 20, kTop = 3, kRows = 30;
    // Three different ramps, so that mixed channels or a shifted column show. Over the 20 columns
    // the levels stay between 0 and 255.
    const auto level = [](int32_t x, int c) { return c == 0 ? 10 * x : c == 1 ? 255 - 10 * x : 7 * x; };
    TestBitmap page(kWidth, kHeight, 24, 0xFFFFFF);
    // One source row is enough, because the expected level depends on the column alone.
    TestBitmap layer(kSourceWidth, 1, 24);
    for (int32_t x = 0; x < kSourceWidth; ++x)
        layer.Set(0, x, static_cast<uint32_t>(level(x, 0) << 16 | level(x, 1) << 8 | level(x, 2)));
    // The resize gives 46 columns for a page of 45, and the combine below asks for the first 45
    // only.
    ASSERT_EQ(HostBitmapResize(layer.get(), kWidth + 1, kRows, 0), toolkit::kSuccess);
    ASSERT_EQ(HostBitmapCombine(page.get(), 0, kTop, kWidth, kRows, layer.get(), 0, 0, kCombineMultiply, 0),
              toolkit::kSuccess);
    const std::vector<uint8_t> rows = RowsRead(page);
    const size_t stride = page->bytesPerLine;
    for (int32_t y = 0; y < kHeight; ++y) {
        const uint8_t* row = rows.data() + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                int wanted = 255;
                if (y >= kTop && y < kTop + kRows) {
                    // The centre of a page column is mapped back to the source and held between
                    // its first and last pixel. Column 10 gives 10.5 x 20 / 46 - 0.5, about 4.07,
                    // so it lies a little past source column 4, and its red is about 40.65, or 41.
                    const double at = std::clamp((x + 0.5) * kSourceWidth / (kWidth + 1) - 0.5, 0.0,
                                                 double(kSourceWidth - 1));
                    // The position is not negative, so the cast rounds down to the pixel on the
                    // left.
                    const auto j = static_cast<int32_t>(at);
                    const double f = at - j;
                    const double value = j + 1 < kSourceWidth ? (1 - f) * level(j, c) + f * level(j + 1, c)
                                                              : level(j, c);
                    wanted = static_cast<int>(std::floor(value + 0.5));
                }
                ASSERT_NEAR(row[3 * x + c], wanted, 1) << "row " << y << " column " << x << " channel " << c;
            }
        // The row takes 135 bytes of 136. A 46th pixel would write into this last byte and on into
        // the start of the next row.
        for (size_t i = 3 * kWidth; i < stride; ++i) ASSERT_EQ(row[i], 0) << "padding of row " << y;
    }
}

// A layer masked over its whole width, added onto a page: rows the mask
// makes wholly black add nothing, a row with one clear pixel at either end,
// in its middle or only left of the columns drawn is told apart, on runs of
// black rows longer than a block of rows made at once.
TEST_F(CombineTest, AMaskedLayerAddsOnlyWhereTheMaskIsClear) {
    // The mask is read from column 3, so it has three columns on the left that are never drawn.
    constexpr int32_t kWidth = 150, kHeight = 60, kSourceX = 3;
    // Rows 0 to 19 and 41 to 59 are black throughout. Row 20 is clear only at the last column
    // drawn, row 21 only at the first and row 23 only at mask column 100. Row 22 is clear only at
    // column 2, left of what is drawn, and must count as black. Rows 24 to 40 mix both.
    const auto black = [](int32_t from, int32_t y) {
        if (y < 20 || y > 40) return true;
        if (y == 20) return from != kWidth + kSourceX - 1;
        if (y == 21) return from != kSourceX;
        if (y == 22) return from != kSourceX - 1;
        if (y == 23) return from != 100;
        return (from * 7 + y * 3) % 5 < 2;
    };
    TestBitmap mask(kWidth + kSourceX, kHeight, 1);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth + kSourceX; ++x) mask.Set(y, x, black(x, y) ? 0x000000 : 0xFFFFFF);
    for (const int32_t depth : {8, 24}) {
        // The sums stay below 256, as in 0x60 + 0x90 = 0xF0, so a pixel added twice or not at all
        // cannot hide behind saturation.
        const uint32_t paper = depth == 24 ? 0x204060 : 0x404040, ink = depth == 24 ? 0x306090 : 0x707070;
        TestBitmap page(kWidth, kHeight, depth, paper);
        TestBitmap layer(kWidth, kHeight, depth, ink);
        // Multiplying by the mask leaves ink where it is clear and 0 where it is black; the add
        // that follows then changes the page only at the ink.
        ASSERT_EQ(HostBitmapCombine(layer.get(), 0, 0, kWidth, kHeight, mask.get(), kSourceX, 0, kCombineMultiply, 0),
                  toolkit::kSuccess);
        ASSERT_EQ(HostBitmapCombine(page.get(), 0, 0, kWidth, kHeight, layer.get(), 0, 0, kCombineAdd, 0),
                  toolkit::kSuccess);
        const std::vector<uint8_t> rows = RowsRead(page);
        const size_t stride = page->bytesPerLine, channels = static_cast<size_t>(depth / 8);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (size_t k = 0; k < channels; ++k) {
                    // The first stored channel is the highest of the colour value: shifts of 16, 8
                    // and 0 for 24 bits, and just 0 for grey.
                    const unsigned shift = static_cast<unsigned>(8 * (channels - 1 - k));
                    const unsigned p = (paper >> shift) & 0xFF, i = (ink >> shift) & 0xFF;
                    const unsigned wanted = black(x + kSourceX, y) ? p : std::min(255u, p + i);
                    ASSERT_EQ(rows[static_cast<size_t>(y) * stride + channels * static_cast<size_t>(x) + k], wanted)
                        << "depth " << depth << " at " << y << "," << x;
                }
    }
}

// Which of the two bitmaps keeps its storage, the arguments that vary, and the status expected.
struct RefusedCombine {
    const char* name;
    bool destinationStorage, sourceStorage;
    uint32_t operation, flags;
    int32_t width;
    int32_t status;
};

class CombineRefusedTest : public ToolkitTest, public ::testing::WithParamInterface<RefusedCombine> {};

TEST_P(CombineRefusedTest, LeavesTheDestinationUntouched) {
    const RefusedCombine& c = GetParam();
    TestBitmap page(4, 4, 24, 0x123456);
    // Black, so that a multiplication carried out in spite of the refusal would be seen on the
    // page.
    TestBitmap source(4, 4, 8, 0x000000);
    // Freed after being made, which gives a record that once had pixels and now has none.
    if (!c.destinationStorage) HostBitmapFree(page.get());
    if (!c.sourceStorage) HostBitmapFree(source.get());
    // Taken after the frees, so the comparison starts from the state that the combine is given.
    std::vector<uint8_t> before = page.Snapshot();
    EXPECT_EQ(HostBitmapCombine(page.get(), 0, 0, c.width, 4, source.get(), 0, 0, c.operation, c.flags),
              c.status);
    EXPECT_EQ(page.Snapshot(), before);
}

// Each case has a single fault, so the status expected does not depend on the order in which the
// checks are made.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CombineRefusedTest,
    ::testing::Values(
        RefusedCombine{"SourceWithoutStorage", true, false, kCombineMultiply, 0, 4, toolkit::kNoStorage},
        RefusedCombine{"DestinationWithoutStorage", false, true, kCombineAdd, 0, 4, toolkit::kNoStorage},
        RefusedCombine{"UnknownOperation", true, true, 0x500, 0, 4, toolkit::kUnknownOperation},
        RefusedCombine{"UnknownFlags", true, true, kCombineMultiply, 1, 4, toolkit::kUnknownOperation},
        RefusedCombine{"NegativeWidth", true, true, kCombineMultiply, 0, -1, toolkit::kBadArgument}),
    [](const auto& tested) { return tested.param.name; });

// Either side may be the missing one, and the other is a valid bitmap both times.
TEST_F(CombineTest, NullBitmapsAreRefused) {
    TestBitmap page(2, 2, 8);
    EXPECT_EQ(HostBitmapCombine(page.get(), 0, 0, 2, 2, nullptr, 0, 0, kCombineAdd, 0), toolkit::kBadArgument);
    EXPECT_EQ(HostBitmapCombine(nullptr, 0, 0, 2, 2, page.get(), 0, 0, kCombineAdd, 0), toolkit::kBadArgument);
}

// A colour and its complement at one depth.
struct InvertCase {
    const char* name;
    int32_t depth;
    uint32_t colour, inverted;
};

class InvertTest : public ToolkitTest, public ::testing::WithParamInterface<InvertCase> {};

TEST_P(InvertTest, ComplementsEveryPixelAndNotThePadding) {
    const InvertCase& c = GetParam();
    TestBitmap bitmap(13, 3, c.depth, c.colour);
    // One white pixel at the very end of the last row must come out black, which shows that the
    // inversion reaches the last column and row.
    bitmap.Set(2, 12, 0xFFFFFF);
    ASSERT_EQ(HostBitmapInvert(bitmap.get(), 0), toolkit::kSuccess);
    for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(bitmap.At(0, x), c.inverted) << x;
    EXPECT_EQ(bitmap.At(2, 12), 0x000000u);
    std::vector<uint8_t> bytes = bitmap.Bytes();
    // Thirteen pixels use 2, 13 or 39 bytes of a row, depending on the depth. The bytes after them
    // must still be zero, not 0xFF.
    size_t used = c.depth == 1 ? 2 : 13 * static_cast<size_t>(c.depth / 8);
    for (size_t i = used; i < bitmap->bytesPerLine; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // At 1 bit the second byte holds only five pixels, so its low three bits are padding too. The
    // white case tests this, as its pixels all turn into set bits.
    if (c.depth == 1) {
        EXPECT_EQ(bytes[1] & 0x07, 0);
    }
}

// Each channel becomes 255 minus itself, so 0x10, 0xF0 and 0x80 give 0xEF, 0x0F and 0x7F. With
// 1-bit pixels black and white change places.
INSTANTIATE_TEST_SUITE_P(Depths, InvertTest,
                         ::testing::Values(InvertCase{"Colour", 24, 0x10F080, 0xEF0F7F},
                                           InvertCase{"Grey", 8, 0x303030, 0xCFCFCF},
                                           InvertCase{"BlackBits", 1, 0x000000, 0xFFFFFF},
                                           InvertCase{"WhiteBits", 1, 0xFFFFFF, 0x000000}),
                         [](const auto& tested) { return tested.param.name; });

// Flags other than the 0 used elsewhere are refused before a pixel changes. A zeroed record is
// reported as having no storage, which is kept apart from a null pointer.
TEST_F(CombineTest, InvertRefusesWhatItCannotChange) {
    TestBitmap bitmap(2, 2, 8, 0x101010);
    std::vector<uint8_t> before = bitmap.Snapshot();
    EXPECT_EQ(HostBitmapInvert(bitmap.get(), 7), toolkit::kUnknownOperation);
    EXPECT_EQ(bitmap.Snapshot(), before);
    HostBitmap empty{};
    EXPECT_EQ(HostBitmapInvert(&empty, 0), toolkit::kNoStorage);
    EXPECT_EQ(HostBitmapInvert(nullptr, 0), toolkit::kBadArgument);
}

}  // namespace
