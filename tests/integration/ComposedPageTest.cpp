// SPDX-License-Identifier: MIT
// A page in the form scanners write: a thumbnail (not drawn), a full-page
// JPEG 2000 image, and a grey watermark whose codestream holds 3-bit levels
// while its header declares 4, scaled up and multiplied over the image.
// The rendered page must match a composition computed here from the
// objects' source pixels, within resampling differences.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "Encoders.h"
#include <jpm/jpm.hpp>

#include "toolkit/Toolkit.h"
#include "JpmWriter.h"
#include "toolkit/Toolkit.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

// Renders a scan-like page, built once for the suite, and checks it against arithmetic on the same
// source arrays. Setup keeps the page's RGB samples and the mark's expected greys in static
// members, encodes the objects, and writes one file that every test opens for itself. The tests
// read the page's facts, compare the rendering row by row with image times mark grey, and match
// the stamp with the thumbnail's source.
constexpr int kPageWidth = 2717, kPageHeight = 3701;
constexpr int kThumbWidth = 680, kThumbHeight = 926;
constexpr int kMarkSize = 512, kMarkScale = 2, kMarkX = 700, kMarkY = 1100;

std::vector<uint8_t> PagePixels() {
    std::vector<uint8_t> rgb(size_t(kPageWidth) * kPageHeight * 3);
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kPageWidth + x) * 3];
            // Red stays between 40 and 239 and never reaches 255. The render test depends on that
            // to tell thumbnail pixels from page pixels.
            p[0] = uint8_t(40 + (x * 200) / kPageWidth);
            p[1] = uint8_t(60 + (y * 180) / kPageHeight);
            p[2] = uint8_t(((x / 64 + y / 64) % 2) ? 230 : 170);
        }
    return rgb;
}

// 3-bit levels in smooth rings, so scaling differences stay small.
std::vector<uint8_t> MarkLevels() {
    std::vector<uint8_t> levels(size_t(kMarkSize) * kMarkSize);
    for (int y = 0; y < kMarkSize; ++y)
        for (int x = 0; x < kMarkSize; ++x) {
            // The centre lies between pixels 255 and 256, which makes the rings symmetric. The
            // cosine spans -1 to 1, so the levels fill 0 to 7: 7 at the centre and 0 near d = 126.
            double d = std::hypot(x - 255.5, y - 255.5);
            levels[size_t(y) * kMarkSize + x] = uint8_t(std::lround(3.5 + 3.5 * std::cos(d / 40.0)));
        }
    return levels;
}

// A thumbnail that would show as pure red if it were drawn.
std::vector<uint8_t> ThumbnailPixels() {
    std::vector<uint8_t> rgb(size_t(kThumbWidth) * kThumbHeight * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 255;
        // Green varies from 0 to 6 between neighbouring pixels, so the stamp comparison can notice
        // shifted samples while the colour still counts as red.
        rgb[i + 1] = uint8_t(i % 7);
        rgb[i + 2] = 0;
    }
    return rgb;
}

// precision goes into the codestream and declaredBits into the header, so the two can disagree on
// purpose: the mark passes 3 and 4, the other objects 8 and 8.
ts::ObjectSpec J2kObject(const std::vector<uint8_t>& samples, int width, int height, int components,
                         int precision, uint8_t declaredBits, uint32_t colourSpace) {
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{uint32_t(width), uint32_t(height), uint16_t(components),
                                             uint8_t(declaredBits - 1), 7};
    object.colour = ts::ColourSpecSpec{1, colourSpace, {}};
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(samples), width, height,
                                      uint16_t(components), uint8_t(precision));
    return object;
}

// The grey a 3-bit level takes on the page: stretched to the declared
// 4 bits, then to the full range as the filter expands declared depths.
uint8_t MarkGrey(int level3) {
    const int level4 = int(std::lround(level3 * 15.0 / 7.0));
    // Level 3 becomes 6 of 15 and then 7 * 16 - 1 = 111; level 7 becomes 15 and then 255. Zero is
    // handled apart because the formula would give 15 rather than black.
    return level4 == 0 ? 0 : uint8_t((level4 + 1) * 16 - 1);
}

// Bilinear sample of the scaled mark at page pixel centres.
double ScaledMark(const std::vector<uint8_t>& greys, int x, int y) {
    auto at = [&](int xx, int yy) {
        xx = std::clamp(xx, 0, kMarkSize - 1);
        yy = std::clamp(yy, 0, kMarkSize - 1);
        return double(greys[size_t(yy) * kMarkSize + xx]);
    };
    // Mark-relative pixel 0 maps to -0.25 in the source. floor, unlike a cast, then gives x0 = -1
    // and fx = 0.75, and the clamp in at repeats the edge pixel for the missing neighbour.
    const double sx = (x + 0.5) / kMarkScale - 0.5, sy = (y + 0.5) / kMarkScale - 0.5;
    const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
    const double fx = sx - x0, fy = sy - y0;
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

class ComposedPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        page_ = PagePixels();
        const std::vector<uint8_t> levels = MarkLevels();
        marks_.resize(levels.size());
        // Greys are worked out before any scaling, so ScaledMark interpolates between greys and
        // not between 3-bit levels.
        std::transform(levels.begin(), levels.end(), marks_.begin(), MarkGrey);

        ts::PageSpec spec{.width = kPageWidth, .height = kPageHeight, .colour = 1, .type = 3};
        // Id 0 carries the thumbnail: Stamp is expected to return it and Render to leave it out.
        spec.layoutObjects.push_back(
            {.id = 0, .style = 1,
             .objects = {J2kObject(ThumbnailPixels(), kThumbWidth, kThumbHeight, 3, 8, 8, 16)}});
        spec.layoutObjects.push_back(
            {.id = 1, .style = 1, .objects = {J2kObject(page_, kPageWidth, kPageHeight, 3, 8, 8, 16)}});
        ts::ObjectSpec mark = J2kObject(levels, kMarkSize, kMarkSize, 1, 3, 4, 17);
        mark.scale = ts::Scale{kMarkScale, 1, kMarkScale, 1};
        spec.layoutObjects.push_back({.id = 2, .verticalOffset = kMarkY, .horizontalOffset = kMarkX,
                                      .style = 1, .objects = {mark}});
        ts::DocumentSpec document;
        document.pages = {spec};

        char folder[] = "/tmp/jpm-integration-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        file_ = folder_ / "scanned.jpm";
        ts::WriteFile(file_, ts::BuildJpm(document).bytes);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    static inline std::vector<uint8_t> page_, marks_;
    static inline fs::path folder_, file_;
};

TEST_F(ComposedPage, InfoDescribesTheScannedPage) {
    auto document = jpm::Document::Open(file_.string());
    ASSERT_TRUE(document.ok()) << document.error().message;
    auto info = document->Info(1);
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info->pageCount, 1u);
    EXPECT_EQ(info->width, uint32_t(kPageWidth));
    EXPECT_EQ(info->height, uint32_t(kPageHeight));
    EXPECT_EQ(info->bitsPerPixel, 24u);
    EXPECT_EQ(info->xResolution, 150u);
    EXPECT_EQ(info->yResolution, 150u);
}

TEST_F(ComposedPage, RenderMatchesAnIndependentComposition) {
    auto opened = jpm::Document::Open(file_.string());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    auto document = std::make_unique<jpm::Document>(std::move(opened.value()));

    double totalError = 0;
    int worst = 0;
    size_t rows = 0, thumbnailPixels = 0;
    auto options = jpm::DefaultRenderOptions();
    options.depth = 24;
    auto status = document->Render(1, [&](const jpm::Row& row) {
        const int y = int(row.index);
        for (int x = 0; x < kPageWidth; ++x) {
            const uint8_t* got = &row.bytes[size_t(x) * 3];
            const uint8_t* image = &page_[(size_t(y) * kPageWidth + x) * 3];
            const int mx = x - kMarkX, my = y - kMarkY;
            const bool underMark = mx >= 0 && my >= 0 && mx < kMarkSize * kMarkScale &&
                                   my < kMarkSize * kMarkScale;
            // Outside the mark, 255 leaves the image as it is; under it, an image value of 200
            // with grey 111 is expected near 87.
            const double grey = underMark ? ScaledMark(marks_, mx, my) : 255.0;
            for (int c = 0; c < 3; ++c) {
                const double want = image[c] * grey / 255.0;
                const int error = int(std::lround(std::fabs(got[c] - want)));
                totalError += error;
                worst = std::max(worst, error);
            }
            if (got[0] == 255 && got[2] == 0) ++thumbnailPixels;
        }
        ++rows;
        return true;
    }, options);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(rows, size_t(kPageHeight));
    EXPECT_EQ(thumbnailPixels, 0u) << "the thumbnail was drawn";
    // The mean is taken over about 30.2 million colour samples. Each error was rounded to a whole
    // level first, so differences below half a level count as nothing.
    EXPECT_LT(totalError / (double(kPageWidth) * kPageHeight * 3), 0.01);
    // Rounding inside the resampler may differ by one level; a misplaced or
    // unscaled mark, or one left at 3-bit levels, differs by far more.
    EXPECT_LE(worst, 2);
    // The document lives behind a pointer so that it can be destroyed here, before DescribeHeld is
    // asked what is still held.
    document.reset();
    EXPECT_EQ(toolkit::DescribeHeld(), "");
}

TEST_F(ComposedPage, StampIsTheDecodedThumbnail) {
    char folder[] = "/tmp/jpm-stamp-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const char* previous = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv. previous still tells an unset
    // variable from an empty one when the value is put back.
    const std::string saved = previous ? previous : "";
    setenv("TMPDIR", folder, 1);

    auto document = jpm::Document::Open(file_.string());
    ASSERT_TRUE(document.ok());
    auto stamp = document->Stamp(1);
    // Put back before the checks on the stamp, since a failing ASSERT returns from the test at
    // once.
    previous ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");

    ASSERT_TRUE(stamp.ok()) << stamp.error().message;
    ASSERT_EQ(stamp->width(), uint32_t(kThumbWidth));
    ASSERT_EQ(stamp->height(), uint32_t(kThumbHeight));
    ASSERT_EQ(stamp->depth(), 24u);
    const std::vector<uint8_t> want = ThumbnailPixels();
    size_t differing = 0;
    for (uint32_t y = 0; y < stamp->height(); ++y) {
        const auto row = stamp->row(y);
        // Adds one for each differing row, not pixel, and compares only the 680 * 3 sample bytes,
        // so anything beyond them in a row is ignored.
        differing += !std::equal(row.begin(), row.begin() + kThumbWidth * 3,
                                 want.begin() + size_t(y) * kThumbWidth * 3);
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_TRUE(fs::is_empty(folder)) << "a temporary file was left behind";
    fs::remove_all(folder);
}

}  // namespace
