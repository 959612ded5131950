// SPDX-License-Identifier: MIT
// Decodes started ahead while a page is composed: the filter's requests take
// them (no object decoded twice), data shared by two objects is still
// decoded once, and nothing starts when the budget is tight or the page is
// drawn at another size. A damaged object fails with the same words either
// way, and nothing is held afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "Encoders.h"
#include "JpmWriter.h"
#include <jpm/jpm.hpp>

#include "toolkit/Toolkit.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

constexpr uint32_t kWidth = 40, kHeight = 24;

std::vector<uint8_t> Bits(uint32_t seed) {
    std::vector<uint8_t> packed((kWidth + 7) / 8 * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if ((x * 3 + y * seed) % 7 < 3) packed[y * ((kWidth + 7) / 8) + x / 8] |= uint8_t(0x80 >> (x % 8));
    return packed;
}

ts::ObjectSpec Grey(uint32_t seed) {
    std::vector<uint8_t> samples;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) samples.push_back(uint8_t(x * seed + y * 11));
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{kWidth, kHeight, 1, 7, 7};
    object.colour = ts::ColourSpecSpec{1, 17, {}};
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(samples), kWidth, kHeight, 1, 8);
    return object;
}

ts::ObjectSpec Bilevel(uint8_t compression, uint32_t seed) {
    const auto bits = Bits(seed);
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{kWidth, kHeight, 1, 0, compression};
    object.codestream = compression == 3 ? ts::EncodeFax(bits, kWidth, kHeight, ts::FaxKind::MMR)
                                         : ts::EncodeJbig(bits, kWidth, kHeight);
    return object;
}

ts::LayoutObjectSpec Layout(uint16_t id, uint8_t style, std::vector<ts::ObjectSpec> objects) {
    return {.id = id, .width = kWidth, .height = kHeight, .style = style, .objects = std::move(objects)};
}

class DecodeAheadTest : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "jpm-ahead-XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
        directory_ = name;
        toolkit::ResetStatistics();
    }
    void TearDown() override {
        fs::remove_all(directory_);
        EXPECT_TRUE(toolkit::HeldBlocks().empty()) << toolkit::DescribeHeld();
        EXPECT_EQ(toolkit::HeldBitmapBytes(), 0u) << toolkit::DescribeHeld();
    }

    // A page of four drawn objects, each coded differently from the one
    // before: grey JPEG 2000, an MMR mask over another grey JPEG 2000
    // image, and a JBIG object.
    fs::path FourObjects() {
        return Write("four.jpm", {Layout(1, 1, {Grey(3)}), Layout(2, 0, {Bilevel(3, 5), Grey(5)}),
                                  Layout(3, 1, {Bilevel(4, 2)})});
    }

    fs::path Write(const std::string& name, std::vector<ts::LayoutObjectSpec> layouts) {
        ts::DocumentSpec spec;
        spec.pages = {ts::PageSpec{.width = kWidth, .height = kHeight, .layoutObjects = std::move(layouts)}};
        const fs::path path = directory_ / name;
        ts::WriteFile(path, ts::BuildJpm(spec).bytes);
        return path;
    }

    // Renders page 1; `budget` 0 keeps the default.
    static jpm::Result<jpm::Image> Render(const fs::path& path, uint64_t budget = 0,
                                          const jpm::RenderOptions& options = jpm::DefaultRenderOptions()) {
        jpm::Settings settings = jpm::DefaultSettings();
        settings.max_memory = budget;
        auto document = jpm::Document::Open(path.string(), &settings);
        if (!document) return document.error();
        return document->RenderImage(1, options);
    }

    static std::vector<uint8_t> Pixels(const jpm::Image& image) {
        std::vector<uint8_t> all;
        for (uint32_t y = 0; y < image.height(); ++y) {
            const auto row = image.row(y);
            all.insert(all.end(), row.begin(), row.end());
        }
        return all;
    }

    // Tight enough that nothing starts ahead, ample for the page itself.
    static constexpr uint64_t kTightBudget = 160u << 10;
    fs::path directory_;
};

TEST_F(DecodeAheadTest, TheFirstThreeObjectsAreDecodedOnceAheadAndTheFourthByTheFilter) {
    const auto rendered = Render(FourObjects());
    ASSERT_TRUE(rendered) << rendered.error().message;
    const toolkit::Statistics statistics = toolkit::GetStatistics();
    EXPECT_EQ(statistics.decodedAhead, 3u);
    EXPECT_EQ(statistics.decodes, 4u);

    toolkit::ResetStatistics();
    const auto sequential = Render(FourObjects(), kTightBudget);
    ASSERT_TRUE(sequential) << sequential.error().message;
    EXPECT_EQ(toolkit::GetStatistics().decodedAhead, 0u);
    EXPECT_EQ(toolkit::GetStatistics().decodes, 4u);
    EXPECT_EQ(Pixels(*rendered), Pixels(*sequential));
}

TEST_F(DecodeAheadTest, DataTwoObjectsShareIsDecodedOnce) {
    const auto path = Write("shared.jpm", {Layout(1, 1, {Grey(3)}), Layout(2, 1, {Grey(3)})});
    const auto rendered = Render(path);
    ASSERT_TRUE(rendered) << rendered.error().message;
    EXPECT_EQ(toolkit::GetStatistics().decodes, 1u);
    EXPECT_EQ(toolkit::GetStatistics().decodedAhead, 1u);
}

TEST_F(DecodeAheadTest, APageDrawnAtAnotherSizeStartsNothingAhead) {
    jpm::RenderOptions options = jpm::DefaultRenderOptions();
    options.width = kWidth / 2;
    const auto rendered = Render(FourObjects(), 0, options);
    ASSERT_TRUE(rendered) << rendered.error().message;
    EXPECT_EQ(rendered->width(), kWidth / 2);
    EXPECT_EQ(toolkit::GetStatistics().decodedAhead, 0u);
    EXPECT_EQ(toolkit::GetStatistics().decodes, 4u);
}

TEST_F(DecodeAheadTest, ADamagedObjectFailsWithTheSameWordsAsWithoutDecodingAhead) {
    // The page's last object decides whether it fails: that one is cut short.
    ts::ObjectSpec damaged = Grey(5);
    damaged.codestream.resize(damaged.codestream.size() / 2);
    const auto path = Write("damaged.jpm", {Layout(1, 1, {Grey(3)}), Layout(2, 1, {Bilevel(3, 5)}),
                                            Layout(3, 1, {damaged})});
    const auto ahead = Render(path);
    const uint64_t takenAhead = toolkit::GetStatistics().decodedAhead;
    const auto sequential = Render(path, kTightBudget);
    ASSERT_FALSE(ahead);
    ASSERT_FALSE(sequential);
    EXPECT_EQ(takenAhead, 2u);  // the first two; the damaged one failed ahead, then again
    EXPECT_NE(ahead.error().message.find("could not be decoded (JPEG 2000"), std::string::npos)
        << ahead.error().message;
    EXPECT_EQ(ahead.error().status, sequential.error().status);
    EXPECT_EQ(ahead.error().message, sequential.error().message);
}

}  // namespace
