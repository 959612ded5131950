// SPDX-License-Identifier: MIT
// fltInfo: the fields it reports, page selection, bits per pixel, the
// caching protocol; the entry points' null checks and fltFreeData.
#include <cstring>

#include "FilterFixture.h"

using namespace filtertest;
using namespace testsupport;
using namespace fltjpm;

namespace {

// The records of one fltInfo call, host bytes filled with a marker.
struct InfoCall {
    ImageInfo info;
    LoadOptions options;
    FilterCache cache;
    InfoRequest request;
    // The cache is zeroed, not marked, because its document pointer is handed to fltFreeData on
    // destruction and a marker there would be freed as a document. The request is zeroed too, so
    // fields the test does not set read as zero.
    explicit InfoCall(HostFileHandle file, int32_t page = 1, bool withCache = true) {
        // The marker makes writes visible: a field fltInfo leaves alone still holds 0xAB bytes,
        // which the tests compare against a copy taken before the call.
        std::memset(&info, 0xAB, sizeof info);
        std::memset(&options, 0xCD, sizeof options);
        std::memset(&cache, 0, sizeof cache);
        std::memset(&request, 0, sizeof request);
        options.pageNumber = page;
        request.fileHandle = file;
        request.imageInfo = &info;
        // A null cache asks fltInfo to keep nothing after it returns; with one, the parsed
        // document stays in the slot and this record owns it.
        request.filterCache = withCache ? &cache : nullptr;
        request.loadOptions = &options;
    }
    // The slot is untyped, so tests go through this cast to look at the parsed document behind it.
    JpmDocument* Cached() const { return static_cast<JpmDocument*>(cache.document); }
    // Runs when the test body ends, before TearDown checks that no block is held. A test that
    // frees the document itself must clear the slot first, or it is freed twice. An empty slot is
    // fine, since fltFreeData accepts null.
    ~InfoCall() { fltFreeData(cache.document, 0); }
};

// Page n, counted from one, measures 99 + n by 49 + n, so a reported size tells which page was
// read. The two objects are 1 bit (1 component, stored depth 0) and 24 bits (3 components, stored
// depth 7, meaning 8 bits each), so the deeper one must be found in second place.
DocumentSpec ThreePages() {
    DocumentSpec spec;
    for (uint32_t p = 0; p < 3; ++p) {
        PageSpec page{.width = 100 + p, .height = 50 + p};
        LayoutObjectSpec lo{.style = 0};
        lo.objects.push_back({.imageHeader = ImageHeaderSpec{10, 10, 1, 0}});
        lo.objects.push_back({.imageHeader = ImageHeaderSpec{10, 10, 3, 7}});
        page.layoutObjects.push_back(lo);
        spec.pages.push_back(page);
    }
    return spec;
}

class InfoTest : public FilterTest {};

TEST_F(InfoTest, ReportsThePageAndLeavesHostFieldsAlone) {
    FileCloser file{Open(BuildJpm(ThreePages()).bytes)};
    InfoCall call(file.file, 2);
    // Taken before the call to tell the fields fltInfo fills from those belonging to the host.
    ImageInfo before = call.info;
    ASSERT_EQ(fltInfo(&call.request), STATUS_SUCCESS);
    EXPECT_EQ(call.info.format, 347u);
    EXPECT_EQ(call.info.totalPages, 3u);
    EXPECT_EQ(call.info.pageNumber, 2u);
    EXPECT_EQ(call.info.bitsPerPixel, 24u);
    EXPECT_EQ(call.info.width, 101u);
    EXPECT_EQ(call.info.height, 51u);
    EXPECT_EQ(call.info.infoFlagA, 1u);
    EXPECT_EQ(call.info.infoFlagB, 0u);
    // These pages carry no resolution box, so 150 is the fallback; it is written both to the image
    // info and back into the load options.
    EXPECT_EQ(call.info.xResolution, 150u);
    EXPECT_EQ(call.info.yResolution, 150u);
    EXPECT_EQ(call.options.xResolution, 150u);
    EXPECT_EQ(call.options.yResolution, 150u);
    // 101 pixels of 24 bits take 303 bytes, padded to 304 per row, times 51 rows.
    EXPECT_EQ(call.info.imageSizeLow, 304u * 51u);
    EXPECT_EQ(call.info.imageSizeHigh, 0u);
    EXPECT_EQ(std::u16string(call.info.compression), u"Compressed");
    // The text and its terminator fill 11 characters; the 9 after them must keep the marker, so
    // the name is not zero-padded to the end of the field.
    EXPECT_EQ(std::memcmp(call.info.compression + 11, before.compression + 11, 9 * 2), 0);
    EXPECT_EQ(call.info.recordSize, before.recordSize);
    EXPECT_EQ(call.info.flags, before.flags);
    EXPECT_EQ(call.options.pageNumber, 2);
    ASSERT_NE(call.Cached(), nullptr);
    EXPECT_EQ(call.Cached()->pageNumber, 2u);
}

// A requested page, which may be out of range, and the page that must be reported for it.
struct SelectCase {
    int32_t requested;
    uint32_t chosen;
};

class PageSelection : public InfoTest, public ::testing::WithParamInterface<SelectCase> {};

// Requests below 1 give the first page and requests beyond the declared count give the last, as 9
// becomes 3 here. The chosen number goes to the image info, while the caller's own request in the
// options stays as it was.
TEST_P(PageSelection, ClampsToTheDocument) {
    JpmFile jpm = BuildJpm(ThreePages());
    FileCloser file{Open(jpm.bytes)};
    InfoCall call(file.file, GetParam().requested);
    ASSERT_EQ(fltInfo(&call.request), STATUS_SUCCESS);
    EXPECT_EQ(call.info.pageNumber, GetParam().chosen);
    // Checks that the page itself was read and not just its number adjusted: chosen page 3 has
    // width 102.
    EXPECT_EQ(call.info.width, 99 + GetParam().chosen);
    EXPECT_EQ(call.options.pageNumber, GetParam().requested);
}

INSTANTIATE_TEST_SUITE_P(Table, PageSelection,
                         ::testing::Values(SelectCase{0, 1}, SelectCase{-5, 1}, SelectCase{2, 2},
                                           SelectCase{3, 3}, SelectCase{9, 3}));

// One object's format, the page's size and the byte count expected for the page.
struct SizeCase {
    uint16_t components;
    uint8_t storedDepth;
    uint32_t width, height;
    uint64_t imageSize;
};

class ImageSize : public InfoTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ImageSize, PadsRowsToFourBytesInSixtyFourBits) {
    const SizeCase& c = GetParam();
    DocumentSpec spec;
    // The object is 1 by 1 whatever the page measures, so the expected sizes can come from the
    // page header alone; the object supplies just the depth.
    spec.pages.push_back({.width = c.width, .height = c.height,
                          .layoutObjects = {{.objects = {{.imageHeader = ImageHeaderSpec{
                                                 1, 1, c.components, c.storedDepth}}}}}});
    FileCloser file{Open(BuildJpm(spec).bytes)};
    InfoCall call(file.file);
    ASSERT_EQ(fltInfo(&call.request), STATUS_SUCCESS);
    // The cast comes before the shift, which therefore happens in 64 bits; shifting a 32-bit value
    // by 32 would be undefined.
    EXPECT_EQ(call.info.imageSizeLow | uint64_t(call.info.imageSizeHigh) << 32, c.imageSize);
}

// 1000 pixels of 24 bits make exactly 3000 bytes and need no padding; 33 pixels of 1 bit need a
// second group of four bytes, 32 do not. The last case pads 196605 bytes to 196608 per row and
// totals 12884705280, so the high word must be 2.
INSTANTIATE_TEST_SUITE_P(Table, ImageSize,
                         ::testing::Values(SizeCase{3, 7, 1000, 2000, 6000000},
                                           SizeCase{1, 0, 33, 1, 8}, SizeCase{1, 0, 32, 1, 4},
                                           SizeCase{1, 0, 1, 3, 12},
                                           SizeCase{3, 7, 65535, 65535, 196608ull * 65535}));

struct DepthCase {
    const char* name;
    std::vector<std::pair<uint16_t, uint8_t>> objects;  // components, stored byte; pairs per layout object
    int32_t expected;
};

// Calls ComputeBitsPerPixel on a document built in memory, so it needs neither a file nor the
// fixture's folder.
class BitsPerPixel : public ::testing::TestWithParam<DepthCase> {};

TEST_P(BitsPerPixel, IsTheDeepestObject) {
    const DepthCase& c = GetParam();
    // Two objects per layout object, rounded up: three objects need two layout objects, and the
    // unused last slot stays zero. Its 0 components give 0 bits, so it cannot raise the maximum.
    std::vector<LayoutObject> layoutObjects((c.objects.size() + 1) / 2);
    // An empty vector may return a null pointer, which memset must not be given even for zero
    // bytes.
    if (!layoutObjects.empty()) std::memset(layoutObjects.data(), 0, layoutObjects.size() * sizeof(LayoutObject));
    for (size_t i = 0; i < c.objects.size(); ++i) {
        ImageHeader& header = layoutObjects[i / 2].objects[i % 2].imageHeader;
        header.components = c.objects[i].first;
        header.bitsPerComponent = c.objects[i].second;
    }
    JpmDocument document;
    std::memset(&document, 0, sizeof document);
    // The document borrows the vector's storage, so it must not go to FreeDocument; both simply
    // end with the test.
    document.layoutObjects = layoutObjects.data();
    document.pageHeader.layoutCount = uint16_t(layoutObjects.size());
    EXPECT_EQ(ComputeBitsPerPixel(document), c.expected);
}

// An object's depth is components x (stored byte + 1), and the largest wins, with 1 as the result
// when there are no layout objects. The stored byte counts whole: 0x80 gives 129, not 1. The
// largest case, 65535 x 256 = 16776960, still fits the signed result.
INSTANTIATE_TEST_SUITE_P(
    Table, BitsPerPixel,
    ::testing::Values(DepthCase{"RgbWithMask", {{1, 0}, {3, 7}}, 24},
                      DepthCase{"OnlyMasks", {{1, 0}, {1, 0}, {1, 0}}, 1},
                      DepthCase{"NoLayoutObjects", {}, 1},
                      DepthCase{"GreyInSecondLayoutObject", {{1, 0}, {0, 0}, {1, 7}}, 8},
                      DepthCase{"TopBitNotMasked", {{1, 0x80}}, 129},
                      DepthCase{"Largest", {{65535, 255}}, 65535 * 256}),
    ByName());

// 300 dpi is 30000 / 254 x 10^2 pixels per metre; 600 dpi twice that.
constexpr ResolutionSpec kDpi300{30000, 254, 30000, 254, 2, 2};
// 60000 / 254 x 100 is about 23622 pixels per metre, and times 0.0254 gives 600 per inch. Using a
// value other than the display's 300 shows which of the two boxes was taken.
constexpr ResolutionSpec kDpi600{60000, 254, 60000, 254, 2, 2};
// 200 dpi across (7874 per metre) and 100 dpi down (3937 per metre).
constexpr ResolutionSpec kDpi200By100{3937, 1, 7874, 1, 0, 0};

struct ResolutionCase {
    const char* name;
    // An empty optional leaves that child out. The values in a ResolutionSpec run down before
    // across: numerator and denominator for each axis, then the two exponents.
    std::optional<ResolutionSpec> capture, display;
    // Alterations applied while the file is built, used here to give a child box a wrong length or
    // to put another box in front of it.
    Switches switches;
    uint32_t x, y;
};

class Resolution : public InfoTest, public ::testing::WithParamInterface<ResolutionCase> {};

// The objects follow the resolution box, so a page whose walk lost its
// place there would not report their depth.
TEST_P(Resolution, ComesFromTheResolutionBox) {
    DocumentSpec spec = ThreePages();
    // Index 1 is page 2, the page the call below asks for.
    spec.pages[1].captureResolution = GetParam().capture;
    spec.pages[1].displayResolution = GetParam().display;
    FileCloser file{Open(BuildJpm(spec, GetParam().switches).bytes)};
    InfoCall call(file.file, 2);
    ASSERT_EQ(fltInfo(&call.request), STATUS_SUCCESS);
    EXPECT_EQ(call.info.xResolution, GetParam().x);
    EXPECT_EQ(call.info.yResolution, GetParam().y);
    EXPECT_EQ(call.options.xResolution, GetParam().x);
    EXPECT_EQ(call.options.yResolution, GetParam().y);
    EXPECT_EQ(call.info.bitsPerPixel, 24u);
    EXPECT_EQ(call.Cached()->layoutObjects[0].objects[1].imageHeader.components, 3u);
}

// Pixels per metre times 0.0254 are rounded to the nearest whole: 3858 gives 97.99 and is reported
// as 98. Zero numerators or denominators, results below one dot and results too large to use give
// the fallback of 150, unless a capture resolution can stand in. In the half-display cases the
// usable axis alone would read 600, so 300 proves that neither axis was taken from it.
INSTANTIATE_TEST_SUITE_P(
    Table, Resolution,
    ::testing::Values(
        ResolutionCase{"None", {}, {}, {}, 150, 150},
        ResolutionCase{"Capture", kDpi300, {}, {}, 300, 300},
        ResolutionCase{"Display", {}, kDpi300, {}, 300, 300},
        ResolutionCase{"DisplayWinsOverCapture", kDpi600, kDpi300, {}, 300, 300},
        ResolutionCase{"AcrossAndDownDiffer", kDpi200By100, {}, {}, 200, 100},
        // 8031.5 = 16063 / 2 x 10^0 per metre across, 3858 = 3858 / 10 x 10^1 down.
        ResolutionCase{"ExponentsDifferPerAxis", ResolutionSpec{3858, 10, 16063, 2, 1, 0}, {}, {}, 204, 98},
        ResolutionCase{"ExponentsDifferTheOtherWay", ResolutionSpec{16063, 2, 3858, 10, 0, 1}, {}, {}, 98, 204},
        // A display resolution of one usable axis is none: the capture stands.
        ResolutionCase{"HalfADisplayLeavesCapture", kDpi300, ResolutionSpec{0, 1, 23622, 1, 0, 0}, {}, 300, 300},
        ResolutionCase{"OtherHalfOfADisplayLeavesCapture", kDpi300, ResolutionSpec{23622, 1, 0, 1, 0, 0}, {},
                       300, 300},
        ResolutionCase{"NegativeExponent", ResolutionSpec{30, 254, 30, 254, 5, 5}, {}, {}, 300, 300},
        ResolutionCase{"ZeroDenominator", ResolutionSpec{300, 0, 300, 1, 0, 0}, {}, {}, 150, 150},
        ResolutionCase{"ZeroNumerator", ResolutionSpec{0, 1, 300, 1, 0, 0}, {}, {}, 150, 150},
        ResolutionCase{"HugeExponent", ResolutionSpec{1, 1, 1, 1, 100, 100}, {}, {}, 150, 150},
        ResolutionCase{"BelowOneDot", ResolutionSpec{1, 1, 1, 1, -3, -3}, {}, {}, 150, 150},
        ResolutionCase{"UnusableDisplayLeavesCapture", kDpi300, ResolutionSpec{1, 0, 1, 0, 0, 0},
                       {}, 300, 300},
        ResolutionCase{"ShortChild", kDpi300, {}, {.lengths = {{"page1/res/resc", 12}}}, 150, 150},
        ResolutionCase{"ChildBeyondTheBox", kDpi300, {}, {.lengths = {{"page1/res/resc", 400}}},
                       150, 150},
        ResolutionCase{"OtherChildFirst", {}, kDpi300,
                       {.inserts = {{"page1/res", 0, RawBox("xxxx", {1, 2, 3})}}}, 300, 300}),
    ByName());

struct FailureCase {
    const char* name;
    // A function, so the file is built inside the test that uses it and not when the table is
    // registered.
    std::function<std::vector<uint8_t>()> bytes;
    int32_t page;
    StatusCode expected;
};

class InfoFailures : public InfoTest, public ::testing::WithParamInterface<FailureCase> {};

// On failure neither record may be partly filled, so both are compared as whole blocks, marker
// bytes included. The slot must stay null, since a caller would otherwise go on to use or free a
// document from a failed parse.
TEST_P(InfoFailures, LeaveRecordsAndSlotUntouched) {
    FileCloser file{Open(GetParam().bytes())};
    InfoCall call(file.file, GetParam().page);
    ImageInfo info = call.info;
    LoadOptions options = call.options;
    EXPECT_EQ(fltInfo(&call.request), GetParam().expected);
    EXPECT_EQ(std::memcmp(&info, &call.info, sizeof info), 0);
    EXPECT_EQ(std::memcmp(&options, &call.options, sizeof options), 0);
    EXPECT_EQ(call.cache.document, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InfoFailures,
    ::testing::Values(
        FailureCase{"Empty", [] { return std::vector<uint8_t>{}; }, 1, STATUS_BAD_FORMAT},
        FailureCase{"TooShortForSignature", [] { return std::vector<uint8_t>{0, 0, 0, 12, 'j'}; }, 1,
                    STATUS_BAD_FORMAT},
        FailureCase{"NotJpm",
                    [] {
                        // Changing both the length and the type of the first box leaves nothing
                        // that identifies the file, while the rest of it stays well formed.
                        return BuildJpm(ThreePages(), {.lengths = {{"signature", 13}},
                                                       .types = {{"signature", "abcd"}}}).bytes;
                    },
                    1, STATUS_BAD_FORMAT},
        FailureCase{"NoCompoundHeader",
                    [] { return BuildJpm(ThreePages(), {.omit = {"mhdr"}}).bytes; }, 1,
                    STATUS_FILE_READ},
        FailureCase{"NoPages",
                    [] {
                        // With a declared count of zero there is no page to clamp to, so even page
                        // 1 is not found, although the pages are in the file.
                        DocumentSpec spec = ThreePages();
                        spec.pageCount = 0;
                        return BuildJpm(spec).bytes;
                    },
                    1, STATUS_PAGE_NOT_FOUND},
        FailureCase{"PageBeyondTheTable",
                    [] {
                        // Three pages are declared but the table lists two. Page 3 passes the
                        // clamp, which goes by the declared count, and then has no entry; falling
                        // back to page 2 would show the wrong page.
                        DocumentSpec spec = ThreePages();
                        spec.collections = {{{CollectionChild::Table({0, 1})}}};
                        return BuildJpm(spec).bytes;
                    },
                    3, STATUS_PAGE_NOT_FOUND}),
    ByName());

TEST_F(InfoTest, SecondCallReplacesTheCachedDocument) {
    FileCloser file{Open(BuildJpm(ThreePages()).bytes)};
    InfoCall call(file.file, 1);
    ASSERT_EQ(fltInfo(&call.request), STATUS_SUCCESS);
    // Pages 1 and 3 have the same structure, so their documents hold equal numbers of blocks and a
    // leftover first document would raise the count.
    const size_t heldAfterFirst = toolkit::HeldBlocks().size();
    call.options.pageNumber = 3;
    ASSERT_EQ(fltInfo(&call.request), STATUS_SUCCESS);
    ASSERT_NE(call.Cached(), nullptr);
    EXPECT_EQ(call.Cached()->pageNumber, 3u);
    // The first document went before the second was parsed.
    EXPECT_EQ(toolkit::HeldBlocks().size(), heldAfterFirst);
}

// Page after page on one cache, the file changing between calls: each call
// reports the page of the file it was handed, whether the page table was
// walked for it or taken from the call before.
TEST_F(InfoTest, CallsOnOneCacheReportThePageOfTheirOwnFile) {
    // Sizes of 300 by 20 and 307 by 21 match no page of the other files, so a result from the
    // wrong file is recognised at once.
    DocumentSpec twoPages;
    for (uint32_t p = 0; p < 2; ++p) {
        PageSpec page{.width = 300 + 7 * p, .height = 20 + p};
        LayoutObjectSpec lo{.style = 1};
        lo.objects.push_back({.imageHeader = ImageHeaderSpec{10, 10, 1, 0}});
        page.layoutObjects.push_back(lo);
        twoPages.pages.push_back(page);
    }
    DocumentSpec listedBackwards = ThreePages();
    // Two tables in one collection, listed in order: page 1 is the third page built (102 by 52)
    // and page 3 the first (100 by 50). The count equals that of the first file, so comparing page
    // counts cannot tell the two apart.
    listedBackwards.collections = {{{CollectionChild::Table({2, 1}), CollectionChild::Table({0})}}};
    const std::vector<uint8_t> files[] = {BuildJpm(ThreePages()).bytes, BuildJpm(twoPages).bytes,
                                          BuildJpm(listedBackwards).bytes};
    struct Step {
        size_t file;
        int32_t page;
        uint32_t width, height, total;
    };
    // The order matters: it moves forwards and backwards in one file, then to a file with another
    // count, back again, and to one with the same count but another order. Keeping the first
    // file's table at step {2, 1} would report width 100 in place of 102.
    const Step steps[] = {{0, 2, 101, 51, 3}, {0, 3, 102, 52, 3}, {0, 1, 100, 50, 3},
                          {1, 2, 307, 21, 2}, {1, 1, 300, 20, 2}, {0, 3, 102, 52, 3},
                          {2, 1, 102, 52, 3}, {2, 3, 100, 50, 3}, {0, 1, 100, 50, 3}};
    // No file is open yet; the loop sets the handle before the first call.
    InfoCall call(-1);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "file " << step.file << " page " << step.page);
        // Closed at the end of the step while the cached document lives on, so the next call
        // cannot rely on the earlier handle. Open also writes each file under the same name.
        FileCloser file{Open(files[step.file])};
        call.request.fileHandle = file.file;
        call.options.pageNumber = step.page;
        ASSERT_EQ(fltInfo(&call.request), STATUS_SUCCESS);
        EXPECT_EQ(call.info.width, step.width);
        EXPECT_EQ(call.info.height, step.height);
        EXPECT_EQ(call.info.totalPages, step.total);
        ASSERT_NE(call.Cached(), nullptr);
        // A table that was appended to, not replaced or reused, would hold more entries than the
        // file lists.
        EXPECT_EQ(call.Cached()->pageTableUsed, step.total);
    }
}

TEST_F(InfoTest, FailingSecondCallLeavesTheSlotEmpty) {
    FileCloser good{Open(BuildJpm(ThreePages()).bytes)};
    InfoCall call(good.file);
    ASSERT_EQ(fltInfo(&call.request), STATUS_SUCCESS);
    // Three bytes are too few for a signature, so this call fails after the slot was filled by the
    // good one.
    FileCloser bad{Open({1, 2, 3})};
    call.request.fileHandle = bad.file;
    EXPECT_EQ(fltInfo(&call.request), STATUS_BAD_FORMAT);
    // The old document is gone as well, so a stale pointer here would be freed again by the
    // record's destructor.
    EXPECT_EQ(call.cache.document, nullptr);
    EXPECT_TRUE(toolkit::HeldBlocks().empty()) << toolkit::DescribeHeld();
}

// With no slot to hand it over in, the parsed document must be released before fltInfo returns,
// though the caller still gets the full report.
TEST_F(InfoTest, WithoutCacheNothingStays) {
    FileCloser file{Open(BuildJpm(ThreePages()).bytes)};
    InfoCall call(file.file, 1, false);
    ASSERT_EQ(fltInfo(&call.request), STATUS_SUCCESS);
    EXPECT_EQ(call.info.totalPages, 3u);
    EXPECT_TRUE(toolkit::HeldBlocks().empty()) << toolkit::DescribeHeld();
}

TEST_F(InfoTest, InfoRewindsTheHostsHandle) {
    FileCloser file{Open(BuildJpm(ThreePages()).bytes)};
    // Leaves the handle away from the start; parsing from there would miss the signature and fail
    // with STATUS_BAD_FORMAT.
    HostFileSeek(file.file, 40, 0, 0);
    InfoCall call(file.file);
    EXPECT_EQ(fltInfo(&call.request), STATUS_SUCCESS);
}

// Null is accepted, and a non-zero flag reports success but keeps the document, so a caller cannot
// tell from the status whether memory was released.
TEST_F(InfoTest, FreeDataReleasesOnlyWithFlagZero) {
    FileCloser file{Open(BuildJpm(ThreePages()).bytes)};
    InfoCall call(file.file);
    ASSERT_EQ(fltInfo(&call.request), STATUS_SUCCESS);
    EXPECT_EQ(fltFreeData(nullptr, 0), STATUS_SUCCESS);
    EXPECT_EQ(fltFreeData(call.cache.document, 1), STATUS_SUCCESS);
    EXPECT_FALSE(toolkit::HeldBlocks().empty());
    EXPECT_EQ(fltFreeData(call.cache.document, 0), STATUS_SUCCESS);
    // The document is already released; without this the destructor of the call record would free
    // it a second time.
    call.cache.document = nullptr;
    EXPECT_TRUE(toolkit::HeldBlocks().empty()) << toolkit::DescribeHeld();
}

// Runs without the fixture, as no file or folder is needed. Null requests must be refused before
// anything is allocated, which the check for held blocks confirms.
TEST(EntryPoints, NullRequestsAreRefusedAndTheLibraryEntryAlwaysSucceeds) {
    EXPECT_EQ(fltInfo(nullptr), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(fltLoad(nullptr), STATUS_NULL_ARGUMENT);
    EXPECT_EQ(fltGetStamp(nullptr), STATUS_NULL_ARGUMENT);
    EXPECT_TRUE(toolkit::HeldBlocks().empty());
    for (uint32_t reason : {0u, 1u, 2u, 3u}) EXPECT_EQ(fltLibraryEntry(nullptr, reason, nullptr), 1);
}

}  // namespace
