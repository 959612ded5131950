// SPDX-License-Identifier: MIT
// fltLoad: rows and their flags, the page bitmap, object decoding, scaling,
// composition, and building the document when none is cached.
#include <cstring>

#include "FilterFixture.h"
#include "HostFakes.h"
#include "toolkit/Codecs.h"

using namespace filtertest;
using namespace testsupport;
using namespace fltjpm;

namespace {

// Holds what one fltLoad call needs. The request points into this object's own name, target and
// cache members, so an instance has to stay where it was built: a copy would still point at the
// source, and both destructors would free the same document.
struct LoadCall {
    std::u16string name;
    HostBitmap target;
    FilterCache cache;
    LoadRequest request;
    LoadCall(std::u16string fileName, int32_t width, int32_t height, uint32_t depth)
        : name(std::move(fileName)) {
        // Zeroing matters for more than tidiness: cache.document has to start null, because the
        // destructor reads it even when nothing was cached, and fltLoad takes a null document as
        // an empty slot.
        std::memset(&target, 0, sizeof target);
        std::memset(&cache, 0, sizeof cache);
        std::memset(&request, 0, sizeof request);
        target.width = width;
        target.height = height;
        target.bitsPerPixel = depth;
        request.fileName = name.c_str();
        request.bitmap = &target;
        request.RowCallback = FakeRowCallback;
        // The two context values differ so that a mix-up between them would show; RowFlags checks
        // that each arrives in its own field of the row.
        request.userData = 0x5151;
        request.callbackContext = 0x7777;
        request.filterCache = &cache;
        request.DecodeFromMemory = FakeDecodeFromMemory;
        request.SetDecodeCallback = FakeSetDecodeCallback;
    }
    // Parses page `page` into the cache as fltInfo does.
    StatusCode CacheDocument(int32_t page = 1) {
        // fltInfo works on an open handle while fltLoad is given only the file name, so the handle
        // is opened here and closed again before the load. The parsed document outlives it through
        // the cache member, which both requests share.
        HostFileHandle file = HostFileOpen(name.c_str(), kHostOpenRead, kHostPermRead);
        ImageInfo info;
        LoadOptions options;
        std::memset(&options, 0, sizeof options);
        options.pageNumber = page;
        InfoRequest info_request;
        std::memset(&info_request, 0, sizeof info_request);
        info_request.fileHandle = file;
        info_request.imageInfo = &info;
        info_request.filterCache = &cache;
        info_request.loadOptions = &options;
        // The status is kept rather than returned at once, so the handle is closed on failure too.
        StatusCode status = fltInfo(&info_request);
        HostFileClose(file);
        return status;
    }
    // Runs for each instance, including those whose cache slot is still null because no document
    // was parsed or the test passed no cache.
    ~LoadCall() { fltFreeData(cache.document, 0); }
};

// One object: its first codestream byte is the level the fake decoder fills.
ObjectSpec Object(uint8_t level, uint32_t width, uint32_t height) {
    // The default fake decoder logs this first byte as "decode <level>", so a distinct level per
    // object lets a test tell which objects were decoded and in what order.
    return {.imageHeader = Grey(width, height), .codestream = {level, 0, 0}};
}

// Builds a spec with a single page. With no layout objects a load yields bare background, which is
// white for the default colour 1.
DocumentSpec Page(uint32_t width, uint32_t height, std::vector<LayoutObjectSpec> layoutObjects = {},
                  uint16_t colour = 1, uint8_t type = 0) {
    DocumentSpec spec;
    spec.pages.push_back({.width = width, .height = height, .colour = colour, .type = type,
                          .layoutObjects = std::move(layoutObjects)});
    return spec;
}

class LoadTest : public FilterTest {
protected:
    // GoogleTest makes a new fixture for each test, so the record starts empty. Within one test it
    // accumulates over several loads, so such a test must clear it or count the earlier entries.
    Recorder recorder;
};

// The flags vector has one entry per expected row, so its length also states how many rows the
// callback should get.
struct FlagsCase {
    int32_t height;
    std::vector<uint32_t> flags;
};

class RowFlags : public LoadTest, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(RowFlags, MarkFirstAndLastRows) {
    // The page is 8 by 8 whatever the case's height, so the flags have to follow the rows of the
    // target and not those of the page.
    LoadCall call(Write(BuildJpm(Page(8, 8)).bytes), 5, GetParam().height, 24);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    std::vector<uint32_t> flags;
    for (size_t i = 0; i < recorder.rows.size(); ++i) {
        const Row& row = recorder.rows[i];
        flags.push_back(row.flags);
        EXPECT_EQ(row.index, int32_t(i));
        EXPECT_EQ(row.count, 1);
        EXPECT_EQ(row.context, 0x7777u);
        EXPECT_EQ(row.userData, 0x5151u);
    }
    // Comparing whole vectors checks the number of rows as well as each row's flags; the loop
    // above would pass silently if no row came.
    EXPECT_EQ(flags, GetParam().flags);
}

// Read as bits, 3 is on every row, 4 is added on the first and 8 on the last. Three rows give
// 3+4=7, then 3, then 3+8=11; a single row is both first and last, so it gets 3+4+8=15.
INSTANTIATE_TEST_SUITE_P(Table, RowFlags,
                         ::testing::Values(FlagsCase{1, {15}}, FlagsCase{3, {7, 3, 11}},
                                           FlagsCase{4, {7, 3, 3, 11}}));

TEST_F(LoadTest, HeightZeroDeliversNoRowAndReportsTheHost) {
    LoadCall call(Write(BuildJpm(Page(8, 8)).bytes), 5, 0, 24);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    HostBitmap probe;
    std::memset(&probe, 0, sizeof probe);
    // The expected status is not fixed here: a bitmap of the same size and depth is tried on the
    // host first. An answer of 1 stands for success, and any other answer must come back from
    // fltLoad unchanged.
    StatusCode hostAnswer = HostBitmapInit(&probe, kHostBitmapSize, 5, 0, 24);
    EXPECT_EQ(fltLoad(&call.request), hostAnswer == 1 ? STATUS_SUCCESS : hostAnswer);
    EXPECT_TRUE(recorder.rows.empty());
}

class RowCallbackStops : public LoadTest, public ::testing::WithParamInterface<StatusCode> {};

// A value other than the one for "go on" ends the load and becomes its result, whether it is zero,
// positive or negative.
TEST_P(RowCallbackStops, WithItsOwnValue) {
    LoadCall call(Write(BuildJpm(Page(8, 8)).bytes), 4, 10, 8);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    // Row indexes start at 0, so stopping at row 5 means the sixth call is the last: 6 rows are
    // recorded out of 10.
    recorder.stopAtRow = 5;
    recorder.stopValue = GetParam();
    EXPECT_EQ(fltLoad(&call.request), GetParam());
    EXPECT_EQ(recorder.rows.size(), 6u);
    // A stopped load must leave the cached document in place, since the cache still owns it and a
    // later load may use it.
    EXPECT_NE(call.cache.document, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, RowCallbackStops, ::testing::Values(0, 2, -7));

// Pairs a page colour value with the byte expected in each channel: 2 gives black, while 0, 1 and
// 3 all give white.
struct BackgroundCase {
    uint16_t colour;
    uint8_t byte;
};

class Backgrounds : public LoadTest, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(Backgrounds, FollowThePageColour) {
    LoadCall call(Write(BuildJpm(Page(8, 8, {}, GetParam().colour)).bytes), 3, 2, 24);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    ASSERT_EQ(recorder.rows.size(), 2u);
    // Three pixels at 24 bits take 3*3=9 bytes. Only those are compared, so padding at the end of
    // a row does not matter.
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(recorder.rows[1].bytes[i], GetParam().byte);
}

INSTANTIATE_TEST_SUITE_P(Table, Backgrounds,
                         ::testing::Values(BackgroundCase{2, 0x00}, BackgroundCase{0, 0xFF},
                                           BackgroundCase{1, 0xFF}, BackgroundCase{3, 0xFF}));

// The page header says 1000 by 800, but the rows must match the 640 by 480 target: 480 rows of
// 640*3=1920 bytes.
TEST_F(LoadTest, TargetSizeWinsOverThePageHeader) {
    LoadCall call(Write(BuildJpm(Page(1000, 800)).bytes), 640, 480, 24);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    ASSERT_EQ(recorder.rows.size(), 480u);
    EXPECT_EQ(recorder.rows[0].width, 640);
    EXPECT_EQ(recorder.rows[0].bytes.size(), 1920u);
}

TEST_F(LoadTest, FileThatCannotBeOpenedLeavesNothing) {
    // CacheDocument is left out on purpose: with an empty slot fltLoad has to open the file
    // itself, and that is the step that must fail.
    LoadCall call(Utf16((dir_ / "missing.jpm").string()), 4, 4, 8);
    EXPECT_EQ(fltLoad(&call.request), STATUS_FILE_OPEN);
    EXPECT_TRUE(recorder.rows.empty());
}

// The object is 3 wide and 2 high, placed 2 to the right and 1 down. It covers columns 2 to 4 of
// rows 1 and 2, so row 1 reads two white pixels, three of level 40 and three white, while rows 0
// and 3 stay white.
TEST_F(LoadTest, SingleObjectIsCombinedAtItsOffsets) {
    LayoutObjectSpec lo{.verticalOffset = 1, .horizontalOffset = 2, .style = 3,
                        .objects = {Object(40, 3, 2)}};
    LoadCall call(Write(BuildJpm(Page(8, 4, {lo})).bytes), 8, 4, 8);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"decode 40"}));
    ASSERT_EQ(recorder.rows.size(), 4u);
    std::vector<uint8_t> expectedRow1 = {255, 255, 40, 40, 40, 255, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(recorder.rows[1].bytes.begin(), recorder.rows[1].bytes.begin() + 8),
              expectedRow1);
    EXPECT_EQ(recorder.rows[0].bytes[2], 255);
    EXPECT_EQ(recorder.rows[3].bytes[2], 255);
}

// With style 0 the layout object carries two objects, the mask first and the image second, and
// they are decoded in that order. The image is level 0x64=100 throughout, so the row becomes 100,
// 100 under the black half and keeps the white page, 255, elsewhere.
TEST_F(LoadTest, MaskedImageGoesWhereTheMaskIsBlack) {
    ObjectSpec mask = Object(1, 4, 1);
    ObjectSpec image = Object(2, 4, 1);
    recorder.decode = [](const uint8_t* bytes, uint32_t, HostBitmap* bitmap, const ImageInfo&) {
        if (bytes[0] == 2) return MakeBitmap(bitmap, 4, 1, 8, 0x646464);
        // The mask: black on the left half, a set bit being black.
        StatusCode status = MakeBitmap(bitmap, 4, 1, 1, 0xFFFFFF);
        // The loop ends at the first failed pixel, so the failure is what the fake decoder
        // returns.
        for (int32_t x = 0; x < 2 && status == 1; ++x) status = HostBitmapPutPixel(bitmap, 0, x, 0);
        return status;
    };
    LayoutObjectSpec lo{.style = 0, .objects = {mask, image}};
    LoadCall call(Write(BuildJpm(Page(4, 1, {lo})).bytes), 4, 1, 8);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"decode 1", "decode 2"}));
    ASSERT_EQ(recorder.rows.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(recorder.rows[0].bytes.begin(), recorder.rows[0].bytes.begin() + 4),
              (std::vector<uint8_t>{100, 100, 255, 255}));
}

TEST_F(LoadTest, FacsimileObjectsAreDescribedThroughTheCallback) {
    ObjectSpec object = Object(9, 30, 20);
    // A stored depth of 0 means 1 bit per pixel, and the last argument, 3, selects the facsimile
    // coding. The settings checked below must carry the same 30 by 20 size and 1 bit.
    object.imageHeader = Grey(30, 20, 0, 3);
    LoadCall call(Write(BuildJpm(Page(8, 8, {{.objects = {object}}})).bytes), 8, 8, 8);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    // The callback has to be registered before decoding starts, because the decoder gets the
    // image's format and size through it.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"register", "decode 9"}));
    ASSERT_EQ(recorder.settings.size(), 1u);
    const DecodeSettings& s = recorder.settings[0];
    EXPECT_EQ(s.format, 68u);
    EXPECT_EQ(s.width, 30u);
    EXPECT_EQ(s.height, 20u);
    EXPECT_EQ(s.bitsPerPixel, 1u);
    EXPECT_EQ(s.fieldA, 0u);
    EXPECT_EQ(s.fieldB, 0u);
    EXPECT_EQ(s.fieldC, 1u);
    EXPECT_EQ(s.recordSize, 0xEEEEEEEEu);
    const ImageInfo& info = recorder.infos[0];
    EXPECT_EQ(info.recordSize, 2288u);
    EXPECT_EQ(info.format, 68u);
    EXPECT_EQ(info.flags, 4096u);
}

// Counterpart of the facsimile case: no "register" entry may appear, and the info passed to the
// decoder has format 0 but still the real width and depth.
TEST_F(LoadTest, OtherCodingsRegisterNoCallback) {
    LoadCall call(Write(BuildJpm(Page(8, 8, {{.objects = {Object(9, 3, 3)}}})).bytes), 8, 8, 8);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"decode 9"}));
    EXPECT_EQ(recorder.infos[0].format, 0u);
    EXPECT_EQ(recorder.infos[0].width, 3u);
    EXPECT_EQ(recorder.infos[0].bitsPerPixel, 8u);
    EXPECT_EQ(recorder.infos[0].flags, 4096u);
}

// On this page of type 11 both layout objects have id 0, yet just the first is treated as the
// thumbnail. Were each object with id 0 skipped, "decode 6" would be missing too.
TEST_F(LoadTest, ThumbnailIsNotDrawn) {
    LayoutObjectSpec thumbnail{.id = 0, .objects = {Object(5, 2, 2)}};
    LayoutObjectSpec body{.id = 0, .objects = {Object(6, 2, 2)}};
    LoadCall call(Write(BuildJpm(Page(4, 4, {thumbnail, body}, 1, 11)).bytes), 4, 4, 8);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"decode 6"}));
}

// An unknown style is not an error: its object is never decoded, the load succeeds and the page
// background is still delivered in full.
TEST_F(LoadTest, StylesBeyondThreeDrawNothing) {
    LayoutObjectSpec odd{.style = 7, .objects = {Object(5, 2, 2)}};
    LoadCall call(Write(BuildJpm(Page(4, 4, {odd})).bytes), 4, 4, 8);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(recorder.rows.size(), 4u);
}

// A layout object whose codestream box is not "jp2c": its combine fails.
LayoutObjectSpec Broken() {
    ObjectSpec object = Object(5, 2, 2);
    object.codestreamOffset = 0;  // the signature box
    return {.objects = {object}};
}

// The result of each combine replaces the one before. A broken object followed by a good one loads
// normally; a good one followed by a broken one fails the load, and then no row is delivered even
// though the first object was drawn.
TEST_F(LoadTest, TheLastCombineDecides) {
    {
        LoadCall call(Write(BuildJpm(Page(4, 4, {Broken(), {.objects = {Object(6, 2, 2)}}})).bytes,
                            "a.jpm"),
                      4, 4, 8);
        ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
        EXPECT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
        EXPECT_EQ(recorder.rows.size(), 4u);
    }
    // Both loads write to the same recorder, so the four rows of the first have to go before the
    // second can be checked for none.
    recorder.rows.clear();
    LoadCall call(Write(BuildJpm(Page(4, 4, {{.objects = {Object(6, 2, 2)}}, Broken()})).bytes,
                        "b.jpm"),
                  4, 4, 8);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    StatusCode status = fltLoad(&call.request);
    EXPECT_NE(status, STATUS_SUCCESS);
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_NE(call.cache.document, nullptr);
}

// The stored depth is the number of bits minus one: 0 is 1 bit, 3 is 4 bits, 11 is 12 bits.
struct LevelCase {
    uint8_t storedDepth;
    uint32_t colourSpace;
    std::vector<uint8_t> levels;
    std::vector<uint8_t> expected;
};

class LevelExpansion : public LoadTest, public ::testing::WithParamInterface<LevelCase> {};

// The fake decoder returns the raw low-depth levels in an 8-bit bitmap, so any stretching seen in
// the row was done by the filter. It relies on the depth and colour space in the object's headers,
// not on the bitmap.
TEST_P(LevelExpansion, StretchesLowDepthGreyToFullRange) {
    const LevelCase& c = GetParam();
    const auto width = uint32_t(c.levels.size());
    recorder.decode = [&c](const uint8_t*, uint32_t, HostBitmap* bitmap, const ImageInfo&) {
        StatusCode status = MakeBitmap(bitmap, int32_t(c.levels.size()), 1, 8, 0);
        // Multiplying by 0x010101 copies the level into all three colour channels, so level 15
        // becomes 0x0F0F0F, a neutral grey.
        for (size_t x = 0; x < c.levels.size() && status == 1; ++x)
            status = HostBitmapPutPixel(bitmap, 0, int32_t(x), c.levels[x] * 0x010101u);
        return status;
    };
    ObjectSpec object = Object(1, width, 1);
    object.imageHeader = Grey(width, 1, c.storedDepth);
    object.colour = ColourSpecSpec{1, c.colourSpace, {}};
    LoadCall call(Write(BuildJpm(Page(width, 1, {{.objects = {object}}})).bytes), int32_t(width), 1, 8);
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    ASSERT_EQ(recorder.rows.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(recorder.rows[0].bytes.begin(), recorder.rows[0].bytes.begin() + width),
              c.expected);
}

// The stretched values fit ((level + 1) << (8 - bits)) - 1, with level 0 staying 0. For 2 bits,
// level 1 gives 2*64-1=127 and level 2 gives 3*64-1=191; an even spread would give 85 and 170
// instead. For 4 bits, level 1 gives 2*16-1=31.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelExpansion,
    ::testing::Values(LevelCase{0, 17, {0, 1}, {0, 255}},
                      LevelCase{1, 17, {0, 1, 2, 3}, {0, 127, 191, 255}},
                      LevelCase{3, 17, {0, 1, 15}, {0, 31, 255}},
                      LevelCase{7, 17, {0, 1, 200}, {0, 1, 200}},     // same depth
                      LevelCase{0, 16, {0, 1}, {0, 1}},               // not grey
                      LevelCase{11, 17, {0, 1, 200}, {0, 1, 200}}));  // above 8 bits

// The scaled size is compared just for cases that succeed; failing cases put 0 there as filler.
struct ScaleCase {
    const char* name;
    Scale scale;
    uint32_t horizontalOffset, verticalOffset;
    int32_t width, height;  // decoded
    bool succeeds;
    int32_t scaledWidth, scaledHeight;
};

class Scaling : public LoadTest, public ::testing::WithParamInterface<ScaleCase> {};

// Calls LoadScaledObject directly, without a document or a page. Each offset is cut from the
// scaled size: 100 by 80 with offsets 10 and 20 leaves 90 by 60, and an offset of 120 on a width
// of 100 leaves nothing, which is a failure.
TEST_P(Scaling, ResizesByTheRatiosAndTrimsAtTheOffsets) {
    const ScaleCase& c = GetParam();
    recorder.decode = [&c](const uint8_t*, uint32_t, HostBitmap* bitmap, const ImageInfo&) {
        return MakeBitmap(bitmap, c.width, c.height, 8, 0x202020);
    };
    ObjectRecord object;
    std::memset(&object, 0, sizeof object);
    object.scale = {c.scale.verticalNumerator, c.scale.verticalDenominator,
                    c.scale.horizontalNumerator, c.scale.horizontalDenominator};
    object.header.horizontalOffset = c.horizontalOffset;
    object.header.verticalOffset = c.verticalOffset;
    object.imageHeader.bitsPerComponent = 7;
    object.imageHeader.compressionType = 7;
    // The box is the first thing in the file, which matches the codestream offset of 0 left by
    // zeroing the object record.
    JpmFile jpm = Serialise([] {
        Box root;
        root.children.push_back(RawBox("jp2c", {1, 2, 3}));
        return root;
    }());
    FileCloser file{Open(jpm.bytes)};
    LoadCall call(u"", 1, 1, 8);
    HostBitmap bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    StatusCode status = LoadScaledObject(&call.request, file.file, object, &bitmap);
    if (c.succeeds) {
        ASSERT_EQ(status, STATUS_SUCCESS);
        EXPECT_EQ(bitmap.width, c.scaledWidth);
        EXPECT_EQ(bitmap.height, c.scaledHeight);
    } else {
        EXPECT_NE(status, STATUS_SUCCESS);
        // On failure the caller must not be left owning pixels: whatever was decoded before the
        // failing step has to be released already.
        EXPECT_EQ(bitmap.flags & kBitmapHasStorage, 0u);
    }
    ReleaseIfHeld(&bitmap);
}

// TruncatesToZero depends on how the ratio is computed. As a double, 1/49 times 49 falls just
// below 1 and truncates to 0, whereas the integer form 49*1/49 would give 1 and succeed; 300 times
// 1/3 still rounds to exactly 100. In the last case 65535*65535=4294836225 is above 2147483647,
// the largest int32_t width. A missing scale box leaves all zeros and fails like a zero
// denominator.
INSTANTIATE_TEST_SUITE_P(
    Table, Scaling,
    ::testing::Values(ScaleCase{"Unit", {1, 1, 1, 1}, 0, 0, 7, 5, true, 7, 5},
                      ScaleCase{"WiderAndFlatter", {1, 2, 2, 1}, 0, 0, 100, 100, true, 200, 50},
                      ScaleCase{"Third", {1, 3, 1, 3}, 0, 0, 300, 300, true, 100, 100},
                      ScaleCase{"TruncatesToZero", {1, 49, 1, 1}, 0, 0, 49, 49, false, 0, 0},
                      ScaleCase{"Trimmed", {1, 1, 1, 1}, 10, 20, 100, 80, true, 90, 60},
                      ScaleCase{"OffsetBeyondSize", {1, 1, 1, 1}, 120, 0, 100, 80, false, 0, 0},
                      ScaleCase{"ZeroDenominator", {1, 0, 1, 1}, 0, 0, 10, 10, false, 0, 0},
                      ScaleCase{"NoScaleBox", {0, 0, 0, 0}, 0, 0, 10, 10, false, 0, 0},
                      ScaleCase{"BeyondThirtyTwoBits", {1, 1, 65535, 1}, 0, 0, 65535, 1, false, 0, 0}),
    ByName());

TEST_F(LoadTest, ZeroDenominatorFailsBeforeAnyResize) {
    recorder.decode = [](const uint8_t*, uint32_t, HostBitmap* bitmap, const ImageInfo&) {
        return MakeBitmap(bitmap, 4, 4, 8, 0);
    };
    ObjectRecord object;
    std::memset(&object, 0, sizeof object);
    // Just the horizontal denominator is zero; the vertical ratio is a valid 1/1, so checking one
    // direction alone would miss it.
    object.scale = {1, 1, 1, 0};
    Box root;
    root.children.push_back(RawBox("jp2c", {1}));
    FileCloser file{Open(Serialise(root).bytes)};
    LoadCall call(u"", 1, 1, 8);
    HostBitmap bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    EXPECT_EQ(LoadScaledObject(&call.request, file.file, object, &bitmap), STATUS_BAD_FORMAT);
    // The count covers bitmaps held anywhere, so an intermediate one left behind by the failed
    // call would show here even if the output bitmap were empty.
    EXPECT_EQ(toolkit::HeldBitmapCount(), 0u);
}

TEST_F(LoadTest, ObjectDecodeFailuresAreReported) {
    Box root;
    root.children.push_back(RawBox("jp2x", {1, 2}));
    root.children.push_back(RawBox("jp2c", {1, 2, 3, 4}, "short"));
    // The box really holds 8 header bytes and 4 data bytes, but its declared length is 40, which
    // runs past the end of the file.
    JpmFile jpm = Serialise(root, {.lengths = {{"short", 40}}});
    FileCloser file{Open(jpm.bytes)};
    LoadCall call(u"", 1, 1, 8);
    ObjectRecord object;
    std::memset(&object, 0, sizeof object);
    // In order: a box of the wrong type; a codestream cut short by the end of the file; an offset
    // 2 bytes before the end, where no 8-byte box header fits; and an offset more than 4 GiB past
    // the data, which needs the full 64 bits.
    struct {
        uint64_t offset;
        StatusCode expected;
    } cases[] = {{0, STATUS_NOT_CODESTREAM},
                 {jpm.OffsetOf("short"), STATUS_FILE_READ},
                 {jpm.bytes.size() - 2, STATUS_FILE_READ},
                 {jpm.OffsetOf("short") + (1ull << 32), STATUS_FILE_READ}};
    for (const auto& c : cases) {
        object.header.codestream.offset = c.offset;
        HostBitmap bitmap;
        std::memset(&bitmap, 0, sizeof bitmap);
        EXPECT_EQ(DecodeObject(&call.request, file.file, object, &bitmap), c.expected) << c.offset;
        EXPECT_EQ(bitmap.flags, 0u);
    }
    // All four failures must come up while the box is being read, so the decoder is never called
    // with partial data.
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(LoadTest, WithoutCacheThePageIsBuiltAndReleased) {
    LoadCall call(Write(BuildJpm(Page(8, 8, {{.objects = {Object(3, 2, 2)}}})).bytes), 2, 2, 8);
    // With no cache to hand the document to, fltLoad has to build it for this call and free it
    // itself.
    call.request.filterCache = nullptr;
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"decode 3"}));
    EXPECT_EQ(recorder.rows.size(), 2u);
    // This is checked while the LoadCall still exists, so its destructor cannot hide a block that
    // fltLoad failed to free.
    EXPECT_TRUE(toolkit::HeldBlocks().empty()) << toolkit::DescribeHeld();
}

// CacheDocument is not called, so fltLoad must parse the file and fill the slot. The two pages
// hold different levels, 3 and 4, which makes "decode 3" proof that page one was chosen.
TEST_F(LoadTest, EmptyCacheSlotReceivesPageOne) {
    DocumentSpec spec = Page(8, 8, {{.objects = {Object(3, 2, 2)}}});
    spec.pages.push_back({.width = 9, .height = 9, .layoutObjects = {{.objects = {Object(4, 2, 2)}}}});
    LoadCall call(Write(BuildJpm(spec).bytes), 2, 2, 8);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    ASSERT_NE(call.cache.document, nullptr);
    EXPECT_EQ(static_cast<JpmDocument*>(call.cache.document)->pageNumber, 1u);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"decode 3"}));
    // A second load renders from the cached document.
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    // The count goes from 1 to 2: the cache keeps the parsed document, not the decoded pixels, so
    // each load decodes the object again.
    EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(LoadTest, UncachedFileThatIsNoJpmIsRefused) {
    // The first box declares a length of 5, less than its own 8-byte header, and its type is
    // unknown. The load must fail without putting anything into the empty cache slot.
    LoadCall call(Write({0, 0, 0, 5, 'a', 'b', 'c', 'd', 0, 0, 0, 0}), 2, 2, 8);
    EXPECT_EQ(fltLoad(&call.request), STATUS_BAD_FORMAT);
    EXPECT_EQ(call.cache.document, nullptr);
    EXPECT_TRUE(recorder.rows.empty());
}

// The real decoder, fed an uncompressed 8-bit object through the callback.
TEST_F(LoadTest, RealDecoderDrawsAnUncompressedObject) {
    ObjectSpec object{.imageHeader = Grey(4, 2, 7, 0), .codestream = {10, 20, 30, 40, 50, 60, 70, 80}};
    LoadCall call(Write(BuildJpm(Page(4, 2, {{.objects = {object}}})).bytes), 4, 2, 8);
    // The decoder and the registration function are replaced as a pair, since the host decoder
    // depends on the callback registered with the host; leaving one fake in place would break that
    // link.
    call.request.DecodeFromMemory = HostDecodeFromMemory;
    call.request.SetDecodeCallback = HostSetDecodeCallback;
    ASSERT_EQ(call.CacheDocument(), STATUS_SUCCESS);
    ASSERT_EQ(fltLoad(&call.request), STATUS_SUCCESS);
    ASSERT_EQ(recorder.rows.size(), 2u);
    // The codestream is stored row by row without padding, 4 bytes to a row, so row 1 starts at
    // the fifth byte, 50.
    EXPECT_EQ(std::vector<uint8_t>(recorder.rows[1].bytes.begin(), recorder.rows[1].bytes.begin() + 4),
              (std::vector<uint8_t>{50, 60, 70, 80}));
}

}  // namespace
