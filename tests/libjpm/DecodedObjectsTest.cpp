// SPDX-License-Identifier: MIT
// Objects other than JPEG 2000 images are decoded once for a document's
// windows: a second window takes them from the document's kept images (the
// decoders' own count says so) with the same pixels; what is kept stays
// within a quarter of the document's memory limit and is let go when it
// closes. A whole page's render keeps nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "Encoders.h"
#include "JpmWriter.h"
#include <jpm/jpm.hpp>

#include "toolkit/Toolkit.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

std::vector<uint8_t> Pixels(const jpm::Image& image) {
    std::vector<uint8_t> all;
    for (uint32_t y = 0; y < image.height(); ++y) {
        const auto row = image.row(y);
        all.insert(all.end(), row.begin(), row.begin() + (size_t(image.width()) * image.depth() + 7) / 8);
    }
    return all;
}

std::vector<uint8_t> WindowOf(const jpm::Image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    std::vector<uint8_t> all;
    const uint32_t bytes = image.depth() / 8;
    for (uint32_t row = y; row < y + height; ++row) {
        const auto pixels = image.row(row);
        all.insert(all.end(), pixels.begin() + size_t(x) * bytes, pixels.begin() + size_t(x + width) * bytes);
    }
    return all;
}

class DecodedObjects : public ::testing::Test {
protected:
    static constexpr uint32_t kPageWidth = 600, kPageHeight = 400, kSide = 300, kTall = 200, kObjects = 8;

    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "jpm-kept-XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
        directory_ = name;
        toolkit::ResetStatistics();
    }
    void TearDown() override {
        fs::remove_all(directory_);
        EXPECT_TRUE(toolkit::HeldBlocks().empty()) << toolkit::DescribeHeld();
        EXPECT_EQ(toolkit::HeldBitmapBytes(), 0u) << toolkit::DescribeHeld();
    }

    // Eight different grey JPEG objects of 300 x 200 tiling the page twice
    // over, each 60,000 bytes decoded.
    fs::path EightJpegs() {
        ts::PageSpec page{.width = kPageWidth, .height = kPageHeight};
        for (uint32_t i = 0; i < kObjects; ++i) {
            std::vector<uint8_t> samples;
            for (uint32_t y = 0; y < kTall; ++y)
                for (uint32_t x = 0; x < kSide; ++x) samples.push_back(uint8_t((x * (i + 1) + y * 3 + i * 29) % 256));
            ts::ObjectSpec object;
            object.imageHeader = ts::ImageHeaderSpec{kSide, kTall, 1, 7, 5};
            object.colour = ts::ColourSpecSpec{1, 17, {}};
            object.codestream = ts::EncodeJpeg(samples, kSide, kTall, 1);
            page.layoutObjects.push_back({.id = uint16_t(i + 1),
                                          .verticalOffset = (i / 2 % 2) * kTall,
                                          .horizontalOffset = (i % 2) * kSide,
                                          .objects = {object}});
        }
        ts::DocumentSpec spec;
        spec.pages = {page};
        const fs::path path = directory_ / "eight.jpm";
        ts::WriteFile(path, ts::BuildJpm(spec).bytes);
        return path;
    }
    fs::path directory_;
};

TEST_F(DecodedObjects, ASecondWindowDecodesOnlyTheJpeg2000Objects) {
    // The sample draws three JPEG 2000 objects and an MMR mask.
    auto whole = [] {
        auto other = jpm::Document::Open(JPM_SAMPLE);
        if (!other) throw std::runtime_error(other.error().message);
        return other->RenderImage(1);
    }();
    ASSERT_TRUE(whole) << whole.error().message;
    auto document = jpm::Document::Open(JPM_SAMPLE);
    ASSERT_TRUE(document) << document.error().message;
    uint64_t before = toolkit::GetStatistics().decodes;
    auto first = document->RenderRegion(1, 1013, 1501, 333, 77, 333, 77);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(toolkit::GetStatistics().decodes - before, 4u);
    before = toolkit::GetStatistics().decodes;
    auto second = document->RenderRegion(1, 203, 2731, 517, 611, 517, 611);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(toolkit::GetStatistics().decodes - before, 3u);
    EXPECT_EQ(Pixels(*second), WindowOf(*whole, 203, 2731, 517, 611));
    EXPECT_EQ(Pixels(*first), WindowOf(*whole, 1013, 1501, 333, 77));
}

TEST_F(DecodedObjects, KeptWithinAQuarterOfTheDocumentsMemoryAndLetGoOnClose) {
    const fs::path path = EightJpegs();
    auto options = jpm::DefaultRenderOptions();
    options.depth = 8;
    // The page as a window of itself: the render that keeps its objects.
    const auto window = [&](jpm::Document& document) {
        return document.RenderRegion(1, 0, 0, kPageWidth, kPageHeight, kPageWidth, kPageHeight, options);
    };
    std::vector<uint8_t> first;
    {
        auto document = jpm::Document::Open(path.string());
        ASSERT_TRUE(document) << document.error().message;
        // A whole page's render keeps nothing.
        auto whole = document->RenderImage(1, options);
        ASSERT_TRUE(whole) << whole.error().message;
        first = Pixels(*whole);
        EXPECT_EQ(toolkit::HeldBitmapBytes(), 0u);
        auto image = window(*document);
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ(Pixels(*image), first);
        // Room for all eight: the second window decodes none of them.
        const uint64_t before = toolkit::GetStatistics().decodes;
        auto again = window(*document);
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(toolkit::GetStatistics().decodes - before, 0u);
        EXPECT_EQ(Pixels(*again), first);
        EXPECT_GE(toolkit::HeldBitmapBytes(), uint64_t{kObjects} * kSide * kTall);
    }
    EXPECT_EQ(toolkit::HeldBitmapBytes(), 0u);
    // A limit of 1 MiB keeps at most 256 KiB of them: four images at most.
    jpm::Settings settings = jpm::DefaultSettings();
    settings.max_memory = 1u << 20;
    auto document = jpm::Document::Open(path.string(), &settings);
    ASSERT_TRUE(document) << document.error().message;
    for (int round = 0; round < 3; ++round) {
        auto image = window(*document);
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ(Pixels(*image), first) << "round " << round;
        const uint64_t held = toolkit::HeldBitmapBytes();
        EXPECT_GT(held, 0u);
        EXPECT_LE(held, (1u << 20) / 4);
    }
}

}  // namespace
