// SPDX-License-Identifier: MIT
// A window of a page against the same window cut here from a whole render:
// the full render for windows at their own size, the sized render for
// windows drawn smaller, at every depth (1-bit windows starting inside a
// byte), on the bundled sample whose objects are scaled, offset and trimmed,
// on a page drawing one JPEG 2000 image twice, scaled differently across
// and down, and on one image stretched across only. JPEG 2000 objects are decoded for the window only: a window
// across an object's edge must still match.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Encoders.h"
#include "JpmWriter.h"
#include <jpm/jpm.hpp>

#include "toolkit/Toolkit.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

struct Cut {
    uint32_t x, y, width, height;
};

// The pixel at (x, y) of a row-major image of `depth` bits, as an integer.
uint32_t PixelAt(const jpm::Image& image, uint32_t x, uint32_t y) {
    const auto row = image.row(y);
    switch (image.depth()) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 8: return row[x];
    default: return uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
    }
}

// Counts the pixels of `region` that differ from `whole`'s window at `cut`,
// and checks the padding bits of 1-bit rows are clear.
int Differences(const jpm::Image& region, const jpm::Image& whole, const Cut& cut) {
    int differ = 0;
    for (uint32_t y = 0; y < cut.height; ++y)
        for (uint32_t x = 0; x < cut.width; ++x)
            differ += PixelAt(region, x, y) != PixelAt(whole, cut.x + x, cut.y + y);
    if (region.depth() == 1 && cut.width % 8 != 0)
        for (uint32_t y = 0; y < cut.height; ++y)
            differ += (region.row(y)[cut.width / 8] & (0xFFu >> (cut.width % 8))) != 0;
    return differ;
}

class Region : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = jpm::Document::Open(JPM_SAMPLE);
        ASSERT_TRUE(opened) << opened.error().message;
        document_.emplace(std::move(opened.value()));
        auto info = document_->Info(1);
        ASSERT_TRUE(info);
        page_ = info.value();
    }
    jpm::Result<jpm::Image> Whole(uint32_t depth, uint32_t width = 0) {
        auto options = jpm::DefaultRenderOptions();
        options.depth = depth;
        options.width = width;
        return document_->RenderImage(1, options);
    }
    std::optional<jpm::Document> document_;
    jpm::PageInfo page_;
};

TEST_F(Region, AtItsOwnSizeIsTheFullRendersWindow) {
    // Windows across the scaled background, the masked layer and the offset,
    // trimmed grey photograph (at 220,2748), with corners inside a byte.
    const std::vector<Cut> cuts = {
        {0, 0, 512, 512}, {1013, 1501, 333, 77}, {203, 2731, 517, 611}, {2480 - 37, 3508 - 5, 37, 5},
        {7, 3, 1, 1},     {0, 3000, 2480, 3},
        // Across the photograph's corners and lower edge (it shows at
        // [220, 700) x [2748, 3228), its first 32 rows and columns trimmed).
        {215, 2740, 20, 16}, {690, 3220, 31, 17}, {400, 3225, 64, 9},
    };
    for (const uint32_t depth : {24u, 8u, 1u}) {
        auto whole = Whole(depth);
        ASSERT_TRUE(whole) << whole.error().message;
        for (const Cut& cut : cuts) {
            auto options = jpm::DefaultRenderOptions();
            options.depth = depth;
            auto region = document_->RenderRegion(1, cut.x, cut.y, cut.width, cut.height, cut.width,
                                                  cut.height, options);
            ASSERT_TRUE(region) << region.error().message;
            ASSERT_EQ(region->width(), cut.width);
            ASSERT_EQ(region->height(), cut.height);
            ASSERT_EQ(region->depth(), depth);
            EXPECT_EQ(Differences(*region, *whole, cut), 0)
                << depth << "-bit window " << cut.width << " x " << cut.height << " at " << cut.x << ","
                << cut.y;
        }
    }
}

TEST_F(Region, DrawnSmallerIsTheSizedRendersWindow) {
    // Halves, quarters and a third of the page: the sized render is the page
    // at that fraction, and a window's corner is the same fraction of its own.
    struct Case {
        uint32_t divisor;
        Cut cut;  // on the page's own pixels
    };
    const std::vector<Case> cases = {
        {2, {0, 0, 2480, 3508}}, {2, {1024, 512, 1024, 1024}}, {4, {2048, 2048, 432, 1460}},
        {4, {200, 2748, 512, 512}}, {4, {0, 3500, 2480, 8}}, {2, {6, 10, 18, 6}},
        {4, {208, 2736, 32, 16}},   {2, {690, 3218, 24, 14}},
    };
    for (const uint32_t depth : {24u, 1u}) {
        for (const Case& c : cases) {
            const uint32_t d = c.divisor;
            const uint32_t pageWidth = (2480 + d / 2) / d;
            auto sized = Whole(depth, pageWidth);
            ASSERT_TRUE(sized) << sized.error().message;
            const uint32_t outWidth = c.cut.width / d, outHeight = c.cut.height / d;
            auto options = jpm::DefaultRenderOptions();
            options.depth = depth;
            auto region = document_->RenderRegion(1, c.cut.x, c.cut.y, c.cut.width, c.cut.height, outWidth,
                                                  outHeight, options);
            ASSERT_TRUE(region) << region.error().message;
            ASSERT_EQ(region->width(), outWidth);
            ASSERT_EQ(region->height(), outHeight);
            // Only the divisors that divide the window exactly are in the
            // table, so the window's scaled corner is its corner over d
            // rounded; at the edge it is moved in to fit.
            Cut scaled{(c.cut.x + d / 2) / d, (c.cut.y + d / 2) / d, outWidth, outHeight};
            scaled.x = std::min(scaled.x, sized->width() - outWidth);
            scaled.y = std::min(scaled.y, sized->height() - outHeight);
            EXPECT_EQ(Differences(*region, *sized, scaled), 0)
                << depth << "-bit window " << c.cut.width << " x " << c.cut.height << " at " << c.cut.x
                << "," << c.cut.y << " over " << d;
        }
    }
}

TEST_F(Region, TilesOfALevelAreCutFromOnePageComposedAtTheLevel) {
    // Tiles of 512 (and edge tiles) drawn at their sides over 8 rounded up:
    // the level's page is 310 x 439 (3508 / 8 rounded up), the sized render
    // at width 310. A window's own ratio would compose 54 / 432 * 2480 = 310
    // by 183 / 1460 * 3508 = 440 for the edge tile: one row taller.
    auto level = Whole(24, 310);
    ASSERT_TRUE(level) << level.error().message;
    ASSERT_EQ(level->height(), 439u);
    const std::vector<Cut> tiles = {{0, 0, 512, 512}, {2048, 2048, 432, 1460}, {2048, 3072, 432, 436},
                                    {512, 1536, 512, 512}};
    for (const Cut& tile : tiles) {
        const uint32_t outWidth = (tile.width + 7) / 8, outHeight = (tile.height + 7) / 8;
        jpm_region_plan plan{};
        ASSERT_EQ(jpm_plan_region(document_->get(), 1, tile.x, tile.y, tile.width, tile.height, outWidth,
                                  outHeight, &plan),
                  JPM_OK);
        EXPECT_EQ(plan.page_width, 310u);
        EXPECT_EQ(plan.page_height, 439u);
        EXPECT_EQ(plan.x, tile.x / 8);
        EXPECT_EQ(plan.y, std::min(tile.y / 8, 439 - outHeight));
        auto region = document_->RenderRegion(1, tile.x, tile.y, tile.width, tile.height, outWidth, outHeight);
        ASSERT_TRUE(region) << region.error().message;
        EXPECT_EQ(Differences(*region, *level, {plan.x, plan.y, outWidth, outHeight}), 0)
            << "tile at " << tile.x << "," << tile.y;
    }
}

TEST_F(Region, RowsComeInOrderAsTheImageHoldsThemAndACallbackStops) {
    struct Seen {
        std::vector<std::vector<uint8_t>> rows;
        std::vector<uint32_t> indices;
        size_t stopAt = SIZE_MAX;
    };
    const auto take = [](void* user, const jpm_row* row) {
        auto& seen = *static_cast<Seen*>(user);
        seen.indices.push_back(row->index);
        seen.rows.emplace_back(row->pixels, row->pixels + (size_t(row->width) * row->bits_per_pixel + 7) / 8);
        return seen.rows.size() > seen.stopAt ? 1 : 0;
    };
    for (const uint32_t depth : {24u, 1u}) {
        auto options = jpm::DefaultRenderOptions();
        options.depth = depth;
        // A level-2 window, then one at the page's size with a corner inside a byte.
        for (const Cut& cut : {Cut{1024, 512, 1024, 1024}, Cut{203, 2731, 517, 61}}) {
            const uint32_t outWidth = cut.width == 1024 ? 256 : cut.width, outHeight = cut.width == 1024 ? 256 : cut.height;
            auto image = document_->RenderRegion(1, cut.x, cut.y, cut.width, cut.height, outWidth, outHeight, options);
            ASSERT_TRUE(image) << image.error().message;
            Seen seen;
            ASSERT_EQ(jpm_render_region_rows(document_->get(), 1, cut.x, cut.y, cut.width, cut.height, outWidth,
                                             outHeight, &options, take, &seen),
                      JPM_OK);
            ASSERT_EQ(seen.rows.size(), outHeight);
            for (uint32_t y = 0; y < outHeight; ++y) {
                EXPECT_EQ(seen.indices[y], y);
                const auto row = image->row(y);
                EXPECT_TRUE(std::equal(seen.rows[y].begin(), seen.rows[y].end(), row.begin())) << depth << "-bit row " << y;
            }
            Seen stopped;
            stopped.stopAt = 3;
            EXPECT_EQ(jpm_render_region_rows(document_->get(), 1, cut.x, cut.y, cut.width, cut.height, outWidth,
                                             outHeight, &options, take, &stopped),
                      JPM_ERR_STOPPED);
            EXPECT_EQ(stopped.rows.size(), 4u);
        }
    }
    EXPECT_EQ(jpm_render_region_rows(document_->get(), 1, 0, 0, 1, 1, 1, 1, nullptr, nullptr, nullptr),
              JPM_ERR_BAD_ARGUMENT);
}

TEST_F(Region, DrawnAtOtherRatiosPerAxisMatchesNoUniformRender) {
    // A window drawn half as wide but as tall: neither the full nor a
    // uniformly sized render, so it must differ from both crops somewhere.
    auto region = document_->RenderRegion(1, 0, 0, 1000, 1000, 500, 1000);
    ASSERT_TRUE(region) << region.error().message;
    EXPECT_EQ(region->width(), 500u);
    EXPECT_EQ(region->height(), 1000u);
    auto whole = Whole(24);
    ASSERT_TRUE(whole);
    EXPECT_GT(Differences(*region, *whole, {0, 0, 500, 1000}), 0);
}

TEST_F(Region, WindowsOutsideThePageOrWithoutSizeAreRefused) {
    const std::vector<std::vector<uint32_t>> bad = {
        {0, 0, 0, 10, 10, 10},      {0, 0, 10, 0, 10, 10},        {0, 0, 10, 10, 0, 10},
        {0, 0, 10, 10, 10, 0},      {2480, 0, 1, 1, 1, 1},        {0, 3508, 1, 1, 1, 1},
        {2400, 0, 81, 10, 81, 10},  {0, 3500, 10, 9, 10, 9},      {4294967295u, 0, 2, 2, 2, 2},
    };
    for (const auto& b : bad) {
        auto region = document_->RenderRegion(1, b[0], b[1], b[2], b[3], b[4], b[5]);
        ASSERT_FALSE(region) << b[0] << "," << b[1] << " " << b[2] << " x " << b[3];
        EXPECT_EQ(region.error().status, JPM_ERR_BAD_ARGUMENT);
        EXPECT_FALSE(region.error().message.empty());
    }
    // An output beyond the document's bitmap limits is refused before
    // anything is taken.
    auto huge = document_->RenderRegion(1, 0, 0, 1, 1, 100000, 100000);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().status, JPM_ERR_TOO_MANY_PIXELS);
    // Small output, but the page composed for it is beyond the limits.
    auto enlarged = document_->RenderRegion(1, 0, 0, 10, 10, 1000, 1000);
    ASSERT_FALSE(enlarged);
    EXPECT_EQ(enlarged.error().status, JPM_ERR_TOO_MANY_PIXELS);
    auto missing = document_->RenderRegion(3, 0, 0, 1, 1, 1, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().status, JPM_ERR_PAGE_NOT_FOUND);
    jpm_image image{};
    EXPECT_EQ(jpm_render_region(nullptr, 1, 0, 0, 1, 1, 1, 1, nullptr, &image), JPM_ERR_BAD_ARGUMENT);
}

TEST_F(Region, DecodesItsJpeg2000ObjectsForTheWindowOnly) {
    // The sample draws three JPEG 2000 objects (the thumbnail is not drawn):
    // a window decodes each of them for itself, the photograph (which it
    // does not reach) not at all; the whole page decodes them whole.
    const uint64_t before = toolkit::WindowedDecodes();
    auto region = document_->RenderRegion(1, 1013, 1501, 333, 77, 333, 77);
    ASSERT_TRUE(region) << region.error().message;
    EXPECT_EQ(toolkit::WindowedDecodes() - before, 3u);
    auto whole = document_->RenderRegion(1, 0, 0, page_.width, page_.height, page_.width, page_.height);
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(toolkit::WindowedDecodes() - before, 3u);
}

// A page a test writes into a folder of its own, opened and rendered whole
// and at half its width: the renders its windows are compared with.
class WrittenPage : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "jpm-region-XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
        directory_ = name;
    }
    void TearDown() override {
        half_.reset();
        whole_.reset();
        document_.reset();
        fs::remove_all(directory_);
        EXPECT_TRUE(toolkit::HeldBlocks().empty()) << toolkit::DescribeHeld();
    }
    void WriteAndRender(const ts::DocumentSpec& spec, uint32_t width, uint32_t height) {
        const fs::path path = directory_ / "page.jpm";
        ts::WriteFile(path, ts::BuildJpm(spec).bytes);
        auto document = jpm::Document::Open(path.string());
        ASSERT_TRUE(document) << document.error().message;
        document_.emplace(std::move(document.value()));
        auto whole = document_->RenderImage(1);
        ASSERT_TRUE(whole) << whole.error().message;
        whole_.emplace(std::move(whole.value()));
        auto options = jpm::DefaultRenderOptions();
        options.width = width / 2;
        auto half = document_->RenderImage(1, options);
        ASSERT_TRUE(half) << half.error().message;
        ASSERT_EQ(half->height(), height / 2);
        half_.emplace(std::move(half.value()));
    }
    fs::path directory_;
    std::optional<jpm::Document> document_;
    std::optional<jpm::Image> whole_, half_;
};

// A page drawing one colour JPEG 2000 image (lossy, several levels) twice:
// scaled 3/1 across and 2/1 down, trimmed by 10,6 and placed at 20,30 (it
// shows at [20, 778) x [30, 408)); then as it is at 800,400. The two share
// their data, so one decode serves both at the page's own size.
class SharedObject : public WrittenPage {
protected:
    static constexpr uint32_t kWidth = 1100, kHeight = 700, kSide = 256, kTall = 192;

    void SetUp() override {
        WrittenPage::SetUp();
        std::vector<uint8_t> samples;
        for (uint32_t y = 0; y < kTall; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                for (uint32_t c = 0; c < 3; ++c) samples.push_back(uint8_t((x * 37 + y * 53 + c * 71 + x * y) % 256));
        ts::J2kOptions lossy;
        lossy.reversible = false;
        lossy.ratio = 8;
        const auto coded = ts::EncodeJ2k(std::span<const uint8_t>(samples), kSide, kTall, 3, 8, lossy);
        ts::ObjectSpec stretched;
        stretched.imageHeader = ts::ImageHeaderSpec{kSide, kTall, 3, 7, 7};
        stretched.colour = ts::ColourSpecSpec{1, 16, {}};
        stretched.codestream = coded;
        stretched.scale = ts::Scale{2, 1, 3, 1};
        stretched.horizontalOffset = 10;
        stretched.verticalOffset = 6;
        ts::ObjectSpec plain = stretched;
        plain.scale = ts::Scale{};
        plain.horizontalOffset = plain.verticalOffset = 0;
        ts::DocumentSpec spec;
        spec.pages = {ts::PageSpec{
            .width = kWidth,
            .height = kHeight,
            .layoutObjects = {{.id = 1, .verticalOffset = 30, .horizontalOffset = 20, .objects = {stretched}},
                              {.id = 2, .verticalOffset = 400, .horizontalOffset = 800, .objects = {plain}}}}};
        WriteAndRender(spec, kWidth, kHeight);
    }
};

TEST_F(SharedObject, WindowsAcrossBothPlacesMatchTheWholeRenders) {
    jpm::Document& document = *document_;
    const jpm::Image &whole = *whole_, &half = *half_;
    // Inside the stretched copy, across its corners and edges, across both
    // copies' corners at once, into the plain one only, and off both. Each
    // with the windowed decodes it makes at its own size (one for both
    // copies) and halved (one for each copy's level); none where the two
    // copies' windows together hold most of the image: it is decoded whole.
    struct Case {
        Cut cut;
        uint64_t own, halved;
    };
    const std::vector<Case> cases = {{{40, 40, 130, 70}, 1, 2},    {{18, 28, 6, 6}, 1, 2},
                                     {{760, 390, 60, 30}, 0, 0},   {{790, 395, 20, 20}, 0, 0},
                                     {{100, 2, 40, 20}, 1, 2},     {{0, 0, 17, 9}, 1, 2},
                                     {{1050, 580, 50, 100}, 1, 2}, {{300, 200, 34, 18}, 1, 2}};
    for (const auto& [cut, own, halved] : cases) {
        uint64_t before = toolkit::WindowedDecodes();
        auto region = document.RenderRegion(1, cut.x, cut.y, cut.width, cut.height, cut.width, cut.height);
        ASSERT_TRUE(region) << region.error().message;
        EXPECT_EQ(toolkit::WindowedDecodes() - before, own) << cut.x << "," << cut.y;
        EXPECT_EQ(Differences(*region, whole, cut), 0) << cut.width << " x " << cut.height << " at " << cut.x
                                                         << "," << cut.y;
        // Even sides and corners: the sized render's window is this one halved.
        before = toolkit::WindowedDecodes();
        auto smaller = document.RenderRegion(1, cut.x & ~1u, cut.y & ~1u, cut.width & ~1u, cut.height & ~1u,
                                              cut.width / 2, cut.height / 2);
        ASSERT_TRUE(smaller) << smaller.error().message;
        EXPECT_EQ(toolkit::WindowedDecodes() - before, halved) << "halved " << cut.x << "," << cut.y;
        EXPECT_EQ(Differences(*smaller, half, {cut.x / 2, cut.y / 2, cut.width / 2, cut.height / 2}), 0)
            << "halved " << cut.width << " x " << cut.height << " at " << cut.x << "," << cut.y;
    }
}

// A page drawing one colour JPEG 2000 image of 128 x 96 stretched 8/1
// across and left as it is down, placed at 40,60 (it shows at [40, 1064) x
// [60, 156)): a window's columns and rows of the image follow each its own
// axis' scale, and one far along either axis reaches where the other's
// scale would not.
class Stretched : public WrittenPage {
protected:
    static constexpr uint32_t kWidth = 1100, kHeight = 200, kSide = 128, kTall = 96;

    void SetUp() override {
        WrittenPage::SetUp();
        std::vector<uint8_t> samples;
        for (uint32_t y = 0; y < kTall; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                for (uint32_t c = 0; c < 3; ++c) samples.push_back(uint8_t((x * 29 + y * 61 + c * 97 + (x ^ y)) % 256));
        ts::ObjectSpec object;
        object.imageHeader = ts::ImageHeaderSpec{kSide, kTall, 3, 7, 7};
        object.colour = ts::ColourSpecSpec{1, 16, {}};
        object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(samples), kSide, kTall, 3, 8);
        object.scale = ts::Scale{1, 1, 8, 1};
        ts::DocumentSpec spec;
        spec.pages = {ts::PageSpec{
            .width = kWidth,
            .height = kHeight,
            .layoutObjects = {{.id = 1, .verticalOffset = 60, .horizontalOffset = 40, .objects = {object}}}}};
        WriteAndRender(spec, kWidth, kHeight);
    }
};

TEST_F(Stretched, WindowsTakeEachAxisAtItsOwnScale) {
    jpm::Document& document = *document_;
    const jpm::Image &whole = *whole_, &half = *half_;
    // Far right on the image (its columns 107 to 114), near its left
    // (columns 2 to 7, rows 10 to 30), low across its lower edge, and across
    // its right edge: each decodes the image for its window.
    const std::vector<Cut> cuts = {{900, 80, 50, 30}, {60, 70, 40, 20}, {500, 140, 64, 40}, {1030, 100, 60, 40}};
    for (const Cut& cut : cuts) {
        uint64_t before = toolkit::WindowedDecodes();
        auto region = document.RenderRegion(1, cut.x, cut.y, cut.width, cut.height, cut.width, cut.height);
        ASSERT_TRUE(region) << region.error().message;
        EXPECT_EQ(toolkit::WindowedDecodes() - before, 1u) << cut.x << "," << cut.y;
        EXPECT_EQ(Differences(*region, whole, cut), 0)
            << cut.width << " x " << cut.height << " at " << cut.x << "," << cut.y;
        before = toolkit::WindowedDecodes();
        auto smaller = document.RenderRegion(1, cut.x, cut.y, cut.width, cut.height, cut.width / 2,
                                              cut.height / 2);
        ASSERT_TRUE(smaller) << smaller.error().message;
        EXPECT_EQ(toolkit::WindowedDecodes() - before, 1u) << "halved " << cut.x << "," << cut.y;
        EXPECT_EQ(Differences(*smaller, half, {cut.x / 2, cut.y / 2, cut.width / 2, cut.height / 2}), 0)
            << "halved " << cut.width << " x " << cut.height << " at " << cut.x << "," << cut.y;
    }
}

TEST_F(Stretched, WindowsDrawnAtOtherRatiosPerAxisMatchThePageDrawnSo) {
    // Drawn half as wide but as tall, and as wide but half as tall: each is
    // the window of the whole page drawn at the same ratios (550 x 200 and
    // 1100 x 100), whose composition decodes the image whole.
    struct Case {
        Cut cut;
        uint32_t outWidth, outHeight;
    };
    const std::vector<Case> cases = {{{600, 80, 400, 60}, 200, 60}, {{100, 60, 200, 80}, 100, 80},
                                     {{900, 70, 40, 60}, 40, 30},   {{60, 100, 80, 40}, 80, 20}};
    for (const auto& [cut, outWidth, outHeight] : cases) {
        const uint32_t pageWidth = kWidth * outWidth / cut.width, pageHeight = kHeight * outHeight / cut.height;
        auto page = document_->RenderRegion(1, 0, 0, kWidth, kHeight, pageWidth, pageHeight);
        ASSERT_TRUE(page) << page.error().message;
        const uint64_t before = toolkit::WindowedDecodes();
        auto region = document_->RenderRegion(1, cut.x, cut.y, cut.width, cut.height, outWidth, outHeight);
        ASSERT_TRUE(region) << region.error().message;
        EXPECT_EQ(toolkit::WindowedDecodes() - before, 1u) << cut.x << "," << cut.y;
        const Cut scaled{cut.x * outWidth / cut.width, cut.y * outHeight / cut.height, outWidth, outHeight};
        EXPECT_EQ(Differences(*region, *page, scaled), 0)
            << cut.width << " x " << cut.height << " at " << cut.x << "," << cut.y << " drawn " << outWidth << " x "
            << outHeight;
    }
}

// A page composed from recorded steps only (its fill, a scaled background,
// a masked layer, a grey image): 900 x 1200, the background a colour JPEG of
// 150 x 300 scaled 6/1 across and 4/1 down; an MMR mask and a colour JPEG
// image of 300 x 400 scaled 2/1, placed at 100,150 (shown at [100, 700) x
// [150, 950)); a grey JPEG 2000 image of 200 x 100 at 650,1090, its first 4
// rows and 6 columns trimmed. Windows low on the page start below where
// every object starts.
class LowWindows : public WrittenPage {
protected:
    static constexpr uint32_t kWidth = 900, kHeight = 1200;

    static std::vector<uint8_t> Samples(uint32_t width, uint32_t height, uint32_t components, uint32_t seed) {
        std::vector<uint8_t> samples;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t c = 0; c < components; ++c)
                    samples.push_back(uint8_t((x * seed + y * (seed + 4) + c * 83 + (x ^ y)) % 256));
        return samples;
    }
    static ts::ObjectSpec Jpeg(uint32_t width, uint32_t height, uint32_t seed, ts::Scale scale) {
        ts::ObjectSpec object;
        object.imageHeader = ts::ImageHeaderSpec{width, height, 3, 7, 5};
        object.colour = ts::ColourSpecSpec{1, 16, {}};
        object.codestream = ts::EncodeJpeg(Samples(width, height, 3, seed), width, height, 3);
        object.scale = scale;
        return object;
    }
    static ts::ObjectSpec Mask() {
        constexpr uint32_t width = 300, height = 400, stride = (width + 7) / 8;
        std::vector<uint8_t> bits(stride * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if ((x / 5 + y / 3) % 4 != 0) bits[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
        ts::ObjectSpec object;
        object.imageHeader = ts::ImageHeaderSpec{width, height, 1, 0, 3};
        object.codestream = ts::EncodeFax(bits, width, height, ts::FaxKind::MMR);
        object.scale = ts::Scale{2, 1, 2, 1};
        return object;
    }

    void SetUp() override {
        WrittenPage::SetUp();
        ts::ObjectSpec grey;
        grey.imageHeader = ts::ImageHeaderSpec{200, 100, 1, 7, 7};
        grey.colour = ts::ColourSpecSpec{1, 17, {}};
        grey.codestream = ts::EncodeJ2k(std::span<const uint8_t>(Samples(200, 100, 1, 11)), 200, 100, 1, 8);
        grey.horizontalOffset = 6;
        grey.verticalOffset = 4;
        ts::DocumentSpec spec;
        spec.pages = {ts::PageSpec{
            .width = kWidth,
            .height = kHeight,
            .layoutObjects = {{.id = 1, .objects = {Jpeg(150, 300, 7, ts::Scale{4, 1, 6, 1})}},
                              {.id = 2,
                               .verticalOffset = 150,
                               .horizontalOffset = 100,
                               .style = 0,
                               .objects = {Mask(), Jpeg(300, 400, 13, ts::Scale{2, 1, 2, 1})}},
                              {.id = 3, .verticalOffset = 1090, .horizontalOffset = 650, .objects = {grey}}}}};
        WriteAndRender(spec, kWidth, kHeight);
    }
};

TEST_F(LowWindows, ComposeOnlyTheirOwnRowsAndMatchTheWholeRenders) {
    jpm::Document& document = *document_;
    const jpm::Image &whole = *whole_, &half = *half_;
    // Low over the scaled background and the masked layer, which both start
    // above it; across the layer's lower edge; the last rows across the
    // page, and over the trimmed grey image and its corner.
    const std::vector<Cut> cuts = {{50, 700, 400, 300}, {120, 940, 64, 20},   {0, 1190, 900, 10},
                                   {640, 1100, 260, 100}, {846, 1186, 54, 14}, {0, 1198, 2, 2}};
    for (const Cut& cut : cuts) {
        uint64_t before = toolkit::RowsMadeForReaders();
        auto region = document.RenderRegion(1, cut.x, cut.y, cut.width, cut.height, cut.width, cut.height);
        ASSERT_TRUE(region) << region.error().message;
        EXPECT_EQ(toolkit::RowsMadeForReaders() - before, cut.height) << cut.x << "," << cut.y;
        EXPECT_EQ(Differences(*region, whole, cut), 0)
            << cut.width << " x " << cut.height << " at " << cut.x << "," << cut.y;
        // Even sides and corners: the sized render's window is this one halved.
        before = toolkit::RowsMadeForReaders();
        auto smaller = document.RenderRegion(1, cut.x, cut.y, cut.width, cut.height, cut.width / 2,
                                              cut.height / 2);
        ASSERT_TRUE(smaller) << smaller.error().message;
        EXPECT_EQ(toolkit::RowsMadeForReaders() - before, cut.height / 2) << "halved " << cut.x << "," << cut.y;
        EXPECT_EQ(Differences(*smaller, half, {cut.x / 2, cut.y / 2, cut.width / 2, cut.height / 2}), 0)
            << "halved " << cut.width << " x " << cut.height << " at " << cut.x << "," << cut.y;
    }
}

}  // namespace
