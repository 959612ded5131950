// SPDX-License-Identifier: MIT
// jpm_render_size against renders: on a page whose two resolutions differ,
// every way of asking for a size gives the size the render then delivers
// and the resolution scaled on each side by its own ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "Encoders.h"
#include "JpmWriter.h"
#include <jpm/jpm.hpp>

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

// 401 x 301 pixels displayed at 200 dpi across and 100 dpi down (7874 and
// 3937 pixels per metre): odd sides, so every scaled side rounds.
constexpr uint32_t kWidth = 401, kHeight = 301;

std::vector<uint8_t> Build() {
    std::vector<uint8_t> samples(size_t{kWidth} * kHeight);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 31 / 7);
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{kWidth, kHeight, 1, 7, 7};
    object.colour = ts::ColourSpecSpec{1, 17, {}};
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(samples), kWidth, kHeight, 1, 8);
    ts::PageSpec page{.width = kWidth, .height = kHeight,
                      .layoutObjects = {{.id = 1, .width = kWidth, .height = kHeight, .style = 1,
                                         .objects = {object}}}};
    page.displayResolution = ts::ResolutionSpec{3937, 1, 7874, 1, 0, 0};
    ts::DocumentSpec spec;
    spec.pages = {page};
    return ts::BuildJpm(spec).bytes;
}

class RenderSize : public testing::Test {
protected:
    static void SetUpTestSuite() { bytes_ = Build(); }
    void SetUp() override {
        ASSERT_EQ(jpm_open_memory(bytes_.data(), bytes_.size(), nullptr, &document_), JPM_OK)
            << jpm_open_error();
        jpm_page info{};
        ASSERT_EQ(jpm_page_info(document_, 1, &info), JPM_OK);
        ASSERT_EQ(info.x_resolution, 200u);
        ASSERT_EQ(info.y_resolution, 100u);
    }
    void TearDown() override { jpm_close(document_); }

    static inline std::vector<uint8_t> bytes_;
    jpm_document* document_ = nullptr;
};

struct Delivered {
    uint32_t width = 0, rows = 0;
};

int Count(void* user, const jpm_row* row) {
    auto& delivered = *static_cast<Delivered*>(user);
    delivered.width = row->width;
    ++delivered.rows;
    return 0;
}

TEST_F(RenderSize, TellsTheSizeAndResolutionOfEachWayOfAsking) {
    struct Case {
        const char* name;
        uint32_t dpi, width, height;
        uint32_t drawnWidth, drawnHeight, xDpi, yDpi;
    };
    // Sides n x by / over rounded to the nearest: 401 x 75 / 200 = 150.4,
    // 301 x 75 / 100 = 225.8; 301 x 100 / 401 = 75.1, and the resolutions
    // 200 x 100 / 401 = 49.9, 100 x 75 / 301 = 24.9; 401 x 10 / 301 = 13.3,
    // 200 x 13 / 401 = 6.5 (down), 100 x 10 / 301 = 3.3. A side of 1 pixel
    // still has a resolution of at least 1.
    const Case cases[] = {
        {"own size", 0, 0, 0, 401, 301, 200, 100},
        {"at 75 dpi", 75, 0, 0, 150, 226, 75, 75},
        {"width alone", 0, 100, 0, 100, 75, 50, 25},
        {"height alone", 0, 0, 10, 13, 10, 6, 3},
        {"fit inside, width sets it", 0, 100, 100, 100, 75, 50, 25},
        {"fit inside, height sets it", 0, 1000, 10, 13, 10, 6, 3},
        {"one pixel high", 0, 0, 1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        jpm_render_options options = jpm_render_options_default();
        options.dpi = c.dpi;
        options.width = c.width;
        options.height = c.height;
        uint32_t width = 0, height = 0, x = 0, y = 0;
        ASSERT_EQ(jpm_render_size(document_, 1, &options, &width, &height, &x, &y), JPM_OK) << c.name;
        EXPECT_EQ(width, c.drawnWidth) << c.name;
        EXPECT_EQ(height, c.drawnHeight) << c.name;
        EXPECT_EQ(x, c.xDpi) << c.name;
        EXPECT_EQ(y, c.yDpi) << c.name;
        Delivered delivered;
        ASSERT_EQ(jpm_render(document_, 1, &options, Count, &delivered), JPM_OK) << c.name;
        EXPECT_EQ(delivered.width, c.drawnWidth) << c.name;
        EXPECT_EQ(delivered.rows, c.drawnHeight) << c.name;
    }
}

TEST_F(RenderSize, AnyResultMayBeLeftOutAndRefusalsAreTheRendersOwn) {
    jpm_render_options options = jpm_render_options_default();
    options.width = 100;
    uint32_t height = 0;
    EXPECT_EQ(jpm_render_size(document_, 1, &options, nullptr, &height, nullptr, nullptr), JPM_OK);
    EXPECT_EQ(height, 75u);

    options.depth = 5;
    EXPECT_EQ(jpm_render_size(document_, 1, &options, nullptr, nullptr, nullptr, nullptr),
              JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(jpm_render(document_, 1, &options, Count, nullptr), JPM_ERR_BAD_ARGUMENT);
    options.depth = 0;
    uint32_t width = 7;
    EXPECT_EQ(jpm_render_size(document_, 2, &options, &width, nullptr, nullptr, nullptr),
              JPM_ERR_PAGE_NOT_FOUND);
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(jpm_render_size(nullptr, 1, &options, &width, nullptr, nullptr, nullptr),
              JPM_ERR_BAD_ARGUMENT);
}

TEST_F(RenderSize, TheCppFormGivesTheSame) {
    auto document = jpm::Document::OpenMemory(std::as_bytes(std::span(bytes_)));
    ASSERT_TRUE(document) << document.error().message;
    jpm::RenderOptions options = jpm::DefaultRenderOptions();
    options.dpi = 75;
    const auto drawn = document->SizeOfRender(1, options);
    ASSERT_TRUE(drawn) << drawn.error().message;
    EXPECT_EQ(drawn->width, 150u);
    EXPECT_EQ(drawn->height, 226u);
    EXPECT_EQ(drawn->xResolution, 75u);
    EXPECT_EQ(drawn->yResolution, 75u);
    const auto missing = document->SizeOfRender(9, options);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().status, JPM_ERR_PAGE_NOT_FOUND);
}

// One codestream drawn twice on a page rendered at a size: first at a
// quarter (8 x 8, which the decoder gives from a lower level), then at its
// own size. The second is decoded for its own size: its squares of 2 x 2
// pixels come out exactly, not enlarged from the quarter's grey.
TEST(RenderSizeOfSharedData, EachDrawingOfOneCodestreamIsDecodedForItsSize) {
    constexpr uint32_t kSide = 32, kAt = 40;
    std::vector<uint8_t> squares(size_t{kSide} * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) squares[y * kSide + x] = ((x / 2 + y / 2) % 2) ? 230 : 20;
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{kSide, kSide, 1, 7, 7};
    object.colour = ts::ColourSpecSpec{1, 17, {}};
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(squares), kSide, kSide, 1, 8);
    ts::ObjectSpec quarter = object;
    quarter.scale = ts::Scale{1, 4, 1, 4};
    ts::PageSpec page{.width = kAt + kSide, .height = kSide,
                      .layoutObjects = {{.id = 1, .width = kSide / 4, .height = kSide / 4, .style = 1,
                                         .objects = {quarter}},
                                        {.id = 2, .width = kSide, .height = kSide,
                                         .horizontalOffset = kAt, .style = 1, .objects = {object}}}};
    ts::DocumentSpec spec;
    spec.pages = {page};
    const std::vector<uint8_t> bytes = ts::BuildJpm(spec).bytes;
    auto document = jpm::Document::OpenMemory(std::as_bytes(std::span(bytes)));
    ASSERT_TRUE(document) << document.error().message;
    jpm::RenderOptions options = jpm::DefaultRenderOptions();
    options.width = kAt + kSide;
    options.height = kSide;
    std::vector<std::vector<uint8_t>> rows;
    const jpm::Status status = document->Render(1, [&](const jpm::Row& row) {
        rows.emplace_back(row.bytes.begin(), row.bytes.begin() + row.width);
        return true;
    }, options);
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_EQ(rows.size(), kSide);
    int worst = 0;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            worst = std::max(worst, std::abs(int(rows[y][kAt + x]) - int(squares[y * kSide + x])));
    EXPECT_LE(worst, 2);
}

}  // namespace
