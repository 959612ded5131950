// SPDX-License-Identifier: MIT
// A page composed straight at a smaller size (a render size in the options)
// against the same page rendered whole and shrunk here by area averaging:
// a background drawn from a JPEG 2000 image that the decoder shrinks by its
// own resolution levels, a bilevel mask over a different colour image, and
// a trimmed grey image, all at non-zero offsets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Encoders.h"
#include "JpmWriter.h"
#include <jpm/jpm.hpp>

#include "toolkit/Toolkit.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

constexpr int kPageWidth = 1200, kPageHeight = 1600;
// The background: 600 x 800 drawn twice as large over the whole page.
constexpr int kBackWidth = 600, kBackHeight = 800;
// Text: a 1:1 bilevel mask of 640 x 480 over a foreground drawn 4 times
// as large, both placed at (kTextX, kTextY) and trimmed by (16, 8).
constexpr int kTextX = 200, kTextY = 408, kTextWidth = 640, kTextHeight = 480;
constexpr int kForeWidth = 162, kForeHeight = 122;
// A grey photograph of 300 x 300 at (kPhotoX, kPhotoY), trimmed by (28, 20).
constexpr int kPhotoX = 808, kPhotoY = 1152, kPhotoSide = 300;

std::vector<uint8_t> Smooth(int width, int height, int components, int seed) {
    std::vector<uint8_t> samples(size_t(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                const double u = double(x) / width, v = double(y) / height;
                const double value = 128 + 100 * std::sin(6.0 * u + 2.0 * c + seed) *
                                               std::cos(4.0 * v - 1.5 * c + seed);
                samples[(size_t(y) * width + x) * components + c] = uint8_t(std::lround(value));
            }
    return samples;
}

// Text-like strokes: vertical and horizontal bars one to three pixels wide.
std::vector<uint8_t> StrokeBits(int width, int height) {
    const size_t rowBytes = size_t(width + 7) / 8;
    std::vector<uint8_t> bits(rowBytes * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int cellX = x % 24, cellY = y % 32;
            const bool stroke = (cellX < 1 + (y / 32) % 3 && cellY < 26) ||
                                (cellY >= 12 && cellY < 14 && cellX < 16);
            if (stroke) bits[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
    return bits;
}

ts::ObjectSpec J2k(const std::vector<uint8_t>& samples, int width, int height, int components,
                   uint16_t scale, uint32_t trimX, uint32_t trimY) {
    ts::ObjectSpec object;
    object.horizontalOffset = trimX;
    object.verticalOffset = trimY;
    object.scale = ts::Scale{scale, 1, scale, 1};
    object.imageHeader = ts::ImageHeaderSpec{uint32_t(width), uint32_t(height),
                                             uint16_t(components), 7, 7};
    object.colour = ts::ColourSpecSpec{1, components == 3 ? 16u : 17u, {}};
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(samples), uint32_t(width),
                                      uint32_t(height), uint16_t(components), 8);
    return object;
}

ts::DocumentSpec PageSpec() {
    ts::PageSpec page{.width = kPageWidth, .height = kPageHeight};
    page.layoutObjects.push_back(
        {.id = 1, .style = 1,
         .objects = {J2k(Smooth(kBackWidth, kBackHeight, 3, 0), kBackWidth, kBackHeight, 3, 2, 0, 0)}});

    ts::ObjectSpec mask;
    mask.horizontalOffset = 16;
    mask.verticalOffset = 8;
    mask.imageHeader = ts::ImageHeaderSpec{kTextWidth, kTextHeight, 1, 0, 3};
    mask.codestream = ts::EncodeFax(StrokeBits(kTextWidth, kTextHeight), kTextWidth, kTextHeight,
                                    ts::FaxKind::MMR);
    ts::ObjectSpec fore = J2k(Smooth(kForeWidth, kForeHeight, 3, 3), kForeWidth, kForeHeight, 3, 4, 16, 8);
    page.layoutObjects.push_back({.id = 2, .verticalOffset = kTextY, .horizontalOffset = kTextX,
                                  .style = 0, .objects = {mask, fore}});

    page.layoutObjects.push_back(
        {.id = 3, .verticalOffset = kPhotoY, .horizontalOffset = kPhotoX, .style = 1,
         .objects = {J2k(Smooth(kPhotoSide, kPhotoSide, 1, 5), kPhotoSide, kPhotoSide, 1, 1, 28, 20)}});
    ts::DocumentSpec document;
    document.pages = {page};
    return document;
}

struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y, int c) const {
        return pixels[(size_t(y) * width + x) * channels + c];
    }
};

// Source span [i * from / to, (i + 1) * from / to) of each output pixel,
// with each source pixel weighed by its overlap.
std::vector<std::vector<std::pair<int, double>>> AreaWeights(int from, int to) {
    std::vector<std::vector<std::pair<int, double>>> weights(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double start = double(i) * from / to, end = double(i + 1) * from / to;
        for (int j = int(std::floor(start)); j < std::min(from, int(std::ceil(end))); ++j) {
            const double overlap = std::min(end, j + 1.0) - std::max(start, double(j));
            if (overlap > 0) weights[size_t(i)].push_back({j, overlap / (end - start)});
        }
    }
    return weights;
}

Image AreaAverage(const Image& source, int width, int height) {
    const auto across = AreaWeights(source.width, width);
    const auto down = AreaWeights(source.height, height);
    Image out{width, height, source.channels,
              std::vector<uint8_t>(size_t(width) * height * source.channels)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < source.channels; ++c) {
                double sum = 0;
                for (const auto& [sy, wy] : down[size_t(y)])
                    for (const auto& [sx, wx] : across[size_t(x)]) sum += wy * wx * source.at(sx, sy, c);
                out.pixels[(size_t(y) * width + x) * source.channels + c] = uint8_t(std::lround(sum));
            }
    return out;
}

class FittedPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char folder[] = "/tmp/jpm-fitted-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        file_ = folder_ / "page.jpm";
        ts::WriteFile(file_, ts::BuildJpm(PageSpec()).bytes);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    enum class Fit { kOwnSize, kScale };
    static Image Render(int width, int height, int bits, Fit fit) {
        auto document = jpm::Document::Open(file_.string());
        EXPECT_TRUE(document.ok());
        Image image{width, height, bits / 8, {}};
        image.pixels.reserve(size_t(width) * height * image.channels);
        auto options = jpm::DefaultRenderOptions();
        options.depth = uint32_t(bits);
        if (fit == Fit::kScale) {
            options.width = uint32_t(width);
            options.height = uint32_t(height);
        }
        auto status = document->Render(1, [&](const jpm::Row& row) {
            const size_t bytes = size_t(row.width) * image.channels;
            image.pixels.insert(image.pixels.end(), row.bytes.begin(), row.bytes.begin() + long(bytes));
            return true;
        }, options);
        EXPECT_TRUE(status.ok()) << status.error().message;
        return image;
    }

    static inline fs::path folder_, file_;
};

struct FitCase {
    const char* name;
    int width, height, bits;
    // JPEG 2000 objects that need no more than half their samples or less:
    // at a quarter the background and the photograph, at an eighth the
    // foreground as well.
    uint64_t reducedDecodes;
    // Where the page's edges all fall on output pixels' edges, every sample
    // is within kFewLevels; otherwise the pixels that an object's edge cuts
    // differ by up to half the contrast there.
    double fractionBeyond;
};

// A reduced resolution level samples the image at the corner of each block
// rather than its centre, which moves smooth content by less than half an
// output pixel.
constexpr int kFewLevels = 8;

class FittedSizes : public FittedPage, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FittedSizes, MatchesTheWholePageShrunkByAreaAveraging) {
    const FitCase& c = GetParam();
    const Image whole = Render(kPageWidth, kPageHeight, c.bits, Fit::kOwnSize);
    toolkit::ResetStatistics();
    const Image fitted = Render(c.width, c.height, c.bits, Fit::kScale);
    EXPECT_EQ(toolkit::GetStatistics().reducedDecodes, c.reducedDecodes);
    ASSERT_EQ(fitted.pixels.size(), size_t(c.width) * c.height * (c.bits / 8));
    const Image want = AreaAverage(whole, c.width, c.height);

    double total = 0;
    size_t beyond = 0;
    int worst = 0;
    for (size_t i = 0; i < want.pixels.size(); ++i) {
        const int error = std::abs(int(fitted.pixels[i]) - int(want.pixels[i]));
        total += error;
        beyond += error > kFewLevels;
        worst = std::max(worst, error);
    }
    const double mean = total / double(want.pixels.size());
    EXPECT_LE(mean, 1.0) << "worst " << worst;
    EXPECT_LE(double(beyond) / double(want.pixels.size()), c.fractionBeyond)
        << beyond << " samples beyond " << kFewLevels << " levels, worst " << worst;
    EXPECT_EQ(toolkit::DescribeHeld(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FittedSizes,
    ::testing::Values(FitCase{"quarter", kPageWidth / 4, kPageHeight / 4, 24, 2, 0},
                      FitCase{"quarter_grey", kPageWidth / 4, kPageHeight / 4, 8, 2, 0},
                      FitCase{"eighth", kPageWidth / 8, kPageHeight / 8, 24, 3, 0.005},
                      FitCase{"uneven", 517, 689, 24, 1, 0.01}),
    [](const auto& p) { return std::string(p.param.name); });

// At the page's own size the fitted composition is the whole page, byte
// for byte: the same objects, sizes, trims and places.
TEST_F(FittedPage, AtThePageSizeIsTheWholePage) {
    const Image whole = Render(kPageWidth, kPageHeight, 24, Fit::kOwnSize);
    toolkit::ResetStatistics();
    const Image fitted = Render(kPageWidth, kPageHeight, 24, Fit::kScale);
    EXPECT_EQ(toolkit::GetStatistics().reducedDecodes, 0u);
    EXPECT_TRUE(whole.pixels == fitted.pixels);
}

}  // namespace
