// SPDX-License-Identifier: MIT
// fltLoad with the page scaled to the target (LoadRequest pageFit): where
// each object lands on the target, the size the decoder is told, and
// bilevel objects shrunk to grey. Rows are checked pixel by pixel on pages
// small enough to compute by hand.
#include <cstring>

#include "FilterFixture.h"
#include "HostFakes.h"

using namespace filtertest;
using namespace testsupport;
using namespace fltjpm;

namespace {

// One object of a level (its first codestream byte, which the fake decoder
// fills it with), its image size and its place on the page.
struct Placed {
    uint8_t level;
    uint32_t width, height;
    uint32_t x, y;                  // layout object's offset on the page
    uint32_t trimX = 0, trimY = 0;  // object's offset
};

struct FitCase {
    const char* name;
    uint32_t pageWidth, pageHeight;
    int32_t targetWidth, targetHeight;
    std::vector<Placed> objects;
    uint32_t pageFit;
    std::vector<std::vector<uint8_t>> rows;  // every target row, pixel by pixel
    std::vector<std::pair<uint32_t, uint32_t>> needed;  // ImageInfo of each decode
};

constexpr uint8_t W = 255;

const FitCase kCases[] = {
    {"HalfSize", 8, 4, 4, 2, {{40, 4, 2, 2, 2}}, kScalePageToTarget,
     {{W, W, W, W}, {W, 40, 40, W}}, {{2, 1}}},
    // Shown from its offset (2, 0) on: the object's first two columns are
    // off the page, as in the crop path.
    {"TrimmedObject", 8, 2, 4, 1, {{40, 6, 2, 2, 0, 2, 0}}, kScalePageToTarget,
     {{W, 40, 40, W}}, {{3, 1}}},
    // 4 of 9 columns rounds to 2 of 4: the objects meet without a gap.
    {"AdjacentObjectsMeet", 9, 1, 4, 1, {{40, 4, 1, 0, 0}, {80, 5, 1, 4, 0}}, kScalePageToTarget,
     {{40, 40, 80, 80}}, {{2, 1}, {2, 1}}},
    // Three columns of a hundred at a tenth still cover one pixel.
    {"SmallObjectStaysVisible", 100, 1, 10, 1, {{40, 3, 1, 50, 0}}, kScalePageToTarget,
     {{W, W, W, W, W, 40, W, W, W, W}}, {{1, 1}}},
    {"Enlarged", 4, 2, 8, 4, {{40, 2, 1, 1, 1}}, kScalePageToTarget,
     {{W, W, W, W, W, W, W, W}, {W, W, W, W, W, W, W, W},
      {W, W, 40, 40, 40, 40, W, W}, {W, W, 40, 40, 40, 40, W, W}}, {{4, 2}}},
    // Any other value in the field is the crop of the documented path.
    {"OtherValueCrops", 8, 4, 4, 2, {{40, 4, 2, 2, 0}}, kScalePageToTarget ^ 1,
     {{W, W, 40, 40}, {W, W, 40, 40}}, {{0, 0}}},
    {"ZeroCrops", 8, 4, 4, 2, {{40, 4, 2, 2, 0}}, 0, {{W, W, 40, 40}, {W, W, 40, 40}}, {{0, 0}}},
};

class Fit : public FilterTest, public ::testing::WithParamInterface<FitCase> {
protected:
    Recorder recorder;
};

struct FitCall {
    std::u16string name;
    HostBitmap target{};
    FilterCache cache{};
    LoadRequest request{};
    FitCall(std::u16string fileName, int32_t width, int32_t height, uint32_t pageFit)
        : name(std::move(fileName)) {
        target.width = width;
        target.height = height;
        target.bitsPerPixel = 8;
        request.fileName = name.c_str();
        request.bitmap = &target;
        request.RowCallback = FakeRowCallback;
        request.filterCache = &cache;
        request.DecodeFromMemory = FakeDecodeFromMemory;
        request.SetDecodeCallback = FakeSetDecodeCallback;
        request.pageFit = pageFit;
    }
    ~FitCall() { fltFreeData(cache.document, 0); }
};

std::vector<uint8_t> Pixels(const Row& row, size_t width) {
    return std::vector<uint8_t>(row.bytes.begin(), row.bytes.begin() + long(width));
}

TEST_P(Fit, PlacesEachObjectByTheRatioOfTargetToPage) {
    const FitCase& c = GetParam();
    std::vector<LayoutObjectSpec> layoutObjects;
    for (const Placed& p : c.objects) {
        ObjectSpec object{.verticalOffset = p.trimY, .horizontalOffset = p.trimX,
                          .imageHeader = Grey(p.width, p.height), .codestream = {p.level, 0}};
        layoutObjects.push_back({.verticalOffset = p.y, .horizontalOffset = p.x, .style = 1,
                                 .objects = {object}});
    }
    DocumentSpec spec;
    spec.pages.push_back({.width = c.pageWidth, .height = c.pageHeight,
                          .layoutObjects = std::move(layoutObjects)});
    FitCall call(Write(BuildJpm(spec).bytes), c.targetWidth, c.targetHeight, c.pageFit);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    ASSERT_EQ(recorder.rows.size(), c.rows.size());
    for (size_t y = 0; y < c.rows.size(); ++y)
        EXPECT_EQ(Pixels(recorder.rows[y], c.rows[y].size()), c.rows[y]) << "row " << y;
    ASSERT_EQ(recorder.infos.size(), c.needed.size());
    for (size_t i = 0; i < c.needed.size(); ++i) {
        EXPECT_EQ(recorder.infos[i].neededWidth, c.needed[i].first) << "object " << i;
        EXPECT_EQ(recorder.infos[i].neededHeight, c.needed[i].second) << "object " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Fit, ::testing::ValuesIn(kCases), ByName());

class FitTest : public FilterTest {
protected:
    Recorder recorder;
};

// A bilevel mask shrunk by two along one axis, whatever the other does:
// its black pixel and the white one beside it average to mid grey, so the
// image shows through by half; nearest neighbour would give all or
// nothing. The fax page's case is the last: shrunk across, enlarged down.
struct ShrunkMaskCase {
    const char* name;
    int32_t maskWidth, maskHeight;  // the page's size too; its top left pixel is black
    int32_t targetWidth, targetHeight;
    std::vector<std::vector<int>> rows;  // 0 where the target shows the blend, else white
};

constexpr int B = 0;  // white x a half plus 100 x the other half: 128 + 50

const ShrunkMaskCase kShrunkMasks[] = {
    {"AcrossOnly", 4, 1, 2, 1, {{B, W}}},
    {"DownOnly", 1, 4, 1, 2, {{B}, {W}}},
    {"AcrossWhileEnlargedDown", 4, 1, 2, 2, {{B, W}, {B, W}}},
    {"DownWhileEnlargedAcross", 1, 4, 2, 2, {{B, B}, {W, W}}},
};

class ShrunkMask : public FitTest, public ::testing::WithParamInterface<ShrunkMaskCase> {};

TEST_P(ShrunkMask, BlendsInProportion) {
    const ShrunkMaskCase& c = GetParam();
    recorder.decode = [&c](const uint8_t* bytes, uint32_t, HostBitmap* bitmap, const ImageInfo&) {
        if (bytes[0] == 2) return MakeBitmap(bitmap, c.maskWidth, c.maskHeight, 8, 0x646464);
        StatusCode status = MakeBitmap(bitmap, c.maskWidth, c.maskHeight, 1, 0xFFFFFF);
        if (status == 1) status = HostBitmapPutPixel(bitmap, 0, 0, 0);
        return status;
    };
    const auto w = uint32_t(c.maskWidth), h = uint32_t(c.maskHeight);
    ObjectSpec mask{.imageHeader = Grey(w, h, 0), .codestream = {1, 0}};
    ObjectSpec image{.imageHeader = Grey(w, h), .codestream = {2, 0}};
    DocumentSpec spec;
    spec.pages.push_back({.width = w, .height = h,
                          .layoutObjects = {{.style = 0, .objects = {mask, image}}}});
    FitCall call(Write(BuildJpm(spec).bytes), c.targetWidth, c.targetHeight, kScalePageToTarget);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    ASSERT_EQ(recorder.rows.size(), c.rows.size());
    for (size_t y = 0; y < c.rows.size(); ++y) {
        const std::vector<uint8_t> got = Pixels(recorder.rows[y], size_t(c.targetWidth));
        for (size_t x = 0; x < got.size(); ++x) {
            if (c.rows[y][x] == W)
                EXPECT_EQ(got[x], W) << x << "," << y;
            else
                EXPECT_NEAR(got[x], 178, 2) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Axes, ShrunkMask, ::testing::ValuesIn(kShrunkMasks), ByName());

// The page header gives no size to scale from: the target crops the page.
TEST_F(FitTest, PageWithoutASizeIsCropped) {
    DocumentSpec spec;
    spec.pages.push_back({.width = 0, .height = 0,
                          .layoutObjects = {{.horizontalOffset = 1, .style = 1,
                                             .objects = {{.imageHeader = Grey(2, 1),
                                                          .codestream = {40, 0}}}}}});
    FitCall call(Write(BuildJpm(spec).bytes), 4, 1, kScalePageToTarget);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    ASSERT_EQ(recorder.rows.size(), 1u);
    EXPECT_EQ(Pixels(recorder.rows[0], 4), (std::vector<uint8_t>{W, 40, 40, W}));
    EXPECT_EQ(recorder.infos.at(0).neededWidth, 0u);
}

}  // namespace
