// SPDX-License-Identifier: MIT
// fltGetStamp: the thumbnail's codestream through a temporary file.
#include <sys/stat.h>

#include <cstring>

#include "Encoders.h"
#include "FilterFixture.h"
#include "HostFakes.h"
#include "toolkit/Codecs.h"

using namespace filtertest;
using namespace testsupport;
using namespace fltjpm;

namespace {

// The request points into the object's own members, so a StampCall has to stay where it was built;
// a copy's request would still refer to the first one. Tests change the members they need between
// construction and the call to fltGetStamp.
struct StampCall {
    std::u16string name;
    HostBitmap bitmap;
    LoadOptions options;
    StampRequest request;
    StampCall(std::u16string fileName, int32_t page = 1) : name(std::move(fileName)) {
        std::memset(&bitmap, 0, sizeof bitmap);
        // The fill pattern makes a stray write to the options visible. The page number has to be
        // set after it, or it would be overwritten.
        std::memset(&options, 0x3C, sizeof options);
        std::memset(&request, 0, sizeof request);
        options.pageNumber = page;
        request.fileName = name.c_str();
        request.bitmap = &bitmap;
        request.loadOptions = &options;
        request.LoadFile = FakeLoadFile;
    }
    ~StampCall() { ReleaseIfHeld(&bitmap); }
};

// Pages whose first layout object is a thumbnail with codestream {p, p, p}.
DocumentSpec ThumbnailPages(size_t count, uint8_t type = 11) {
    DocumentSpec spec;
    for (size_t p = 0; p < count; ++p) {
        // The level is the page's place in the spec counted from 1, so the bytes handed to the
        // loader tell which page was used. A 9 would mean the second layout object was taken
        // instead of the thumbnail.
        auto level = uint8_t(p + 1);
        PageSpec page{.width = 20, .height = 20, .type = type};
        page.layoutObjects.push_back({.id = 0, .objects = {{.codestream = {level, level, level}}}});
        page.layoutObjects.push_back({.id = 1, .objects = {{.codestream = {9}}}});
        spec.pages.push_back(page);
    }
    return spec;
}

struct Observed {
    uint64_t openFiles = 0;
    mode_t mode = 0;
};

class StampTest : public FilterTest {
protected:
    Recorder recorder;
};

TEST_F(StampTest, HandsTheBoxContentsToTheLoaderInAClosedPrivateFile) {
    // The loader is a plain function pointer, so the lambda can capture nothing and reports
    // through a static. The reset on the next line clears what an earlier run left there.
    static Observed observed;
    observed = {};
    recorder.loadResult = 1;
    StampCall call(Write(BuildJpm(ThumbnailPages(1)).bytes));
    call.request.LoadFile = [](const char16_t* name, HostBitmap* destination, uint32_t size,
                               uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        // These facts can be gathered only inside the loader, because the temporary file is gone
        // once fltGetStamp returns. The count shows that the file was closed before the loader was
        // asked to open it.
        observed.openFiles = toolkit::OpenFileCount();
        struct stat info{};
        std::string path(name, name + std::char_traits<char16_t>::length(name));
        // If stat fails, the mode stays 0 and the later check for 0600 fails too.
        if (stat(path.c_str(), &info) == 0) observed.mode = info.st_mode & 0777;
        return FakeLoadFile(name, destination, size, a, b, c, d);
    };
    ASSERT_EQ(fltGetStamp(&call.request), STATUS_SUCCESS);
    ASSERT_EQ(recorder.loadedBytes.size(), 1u);
    // Only the three data bytes arrive; the eight-byte header of the "jp2c" box is left out.
    EXPECT_EQ(recorder.loadedBytes[0], (std::vector<uint8_t>{1, 1, 1}));
    const std::u16string& name = recorder.loadedNames[0];
    const std::u16string folder = Utf16(tmp_.string()) + u"/JPM";
    EXPECT_EQ(name.substr(0, folder.size()), folder);
    EXPECT_EQ(observed.openFiles, 1u);  // only the JPM file itself
    EXPECT_EQ(observed.mode, 0600u);
    EXPECT_EQ(call.bitmap.flags & kBitmapHasStorage, kBitmapHasStorage);
    EXPECT_TRUE(TempDirEmpty());
}

// The bytes come from a function, so a file is built when its case runs and not when the table is
// set up. The number of loads tells failures before the loader was called from those it returned
// itself.
struct StampCase {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    int32_t page;
    StatusCode loadResult;
    StatusCode expected;
    size_t loads;
};

class StampOutcomes : public StampTest, public ::testing::WithParamInterface<StampCase> {};

TEST_P(StampOutcomes, LeaveNoTemporaryFile) {
    const StampCase& c = GetParam();
    recorder.loadResult = c.loadResult;
    StampCall call(Write(c.bytes()), c.page);
    // The copy is taken before the call, to show that the caller's options come back unchanged on
    // success and on failure.
    LoadOptions options = call.options;
    EXPECT_EQ(fltGetStamp(&call.request), c.expected);
    EXPECT_EQ(recorder.loadedBytes.size(), c.loads);
    EXPECT_TRUE(TempDirEmpty());
    EXPECT_EQ(std::memcmp(&options, &call.options, sizeof options), 0);
}

// With no offset given, the first build supplies the real one, and add then shifts it. An offset
// of 0 leads to the box at the start of the file, while the real offset plus 4 GiB has the same
// low 32 bits as the real one and so catches a reader that drops the upper half.
JpmFile WithThumbnailOffset(std::optional<uint64_t> offset, uint64_t add = 0) {
    DocumentSpec spec = ThumbnailPages(1);
    JpmFile plain = BuildJpm(spec);
    spec.pages[0].layoutObjects[0].objects[0].codestreamOffset =
        offset.value_or(plain.OffsetOf("page0/lobj0/objc0/jp2c")) + add;
    return BuildJpm(spec);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StampOutcomes,
    ::testing::Values(
        StampCase{"NoThumbnail", [] { return BuildJpm(ThumbnailPages(1, 0)).bytes; }, 1, 1,
                  STATUS_NO_STAMP, 0},
        StampCase{"NotACodestreamBox", [] { return WithThumbnailOffset(0).bytes; }, 1, 1,
                  STATUS_NOT_CODESTREAM, 0},
        StampCase{"OffsetBeyondFourGiB", [] { return WithThumbnailOffset({}, 1ull << 32).bytes; },
                  1, 1, STATUS_FILE_READ, 0},
        StampCase{"CodestreamCutShort",
                  [] {
                      // The box claims 4000 bytes, more than the file has left, so copying its
                      // contents runs into the end of the file.
                      return BuildJpm(ThumbnailPages(1),
                                      {.lengths = {{"page0/lobj0/objc0/jp2c", 4000}}})
                          .bytes;
                  },
                  1, 1, STATUS_FILE_READ, 0},
        StampCase{"CodestreamBoxTooShort",
                  [] {
                      // A length of 4 is less than the box's own eight-byte header and leaves no
                      // valid content size. The stamp must end with an error before the loader is
                      // called.
                      return BuildJpm(ThumbnailPages(1), {.lengths = {{"page0/lobj0/objc0/jp2c", 4}}})
                          .bytes;
                  },
                  1, 1, STATUS_NO_MEMORY, 0},
        StampCase{"LoaderFailurePassedOn", [] { return BuildJpm(ThumbnailPages(1)).bytes; }, 1,
                  -1234, -1234, 1},
        StampCase{"NoCompoundHeader",
                  [] { return BuildJpm(ThumbnailPages(1), {.omit = {"mhdr"}}).bytes; }, 1, 1,
                  STATUS_FILE_READ, 0},
        StampCase{"NotIdentified",
                  [] {
                      // With neither opening box the file cannot be identified, yet the thumbnail
                      // is still loaded. A stamp needs the compound header, as the case before
                      // this one shows, but it does not depend on identification succeeding.
                      DocumentSpec spec = ThumbnailPages(1);
                      spec.signature = false;
                      spec.fileType = false;
                      return BuildJpm(spec).bytes;
                  },
                  1, 1, STATUS_SUCCESS, 1}),
    ByName());

struct PickCase {
    int32_t requested;
    uint8_t level;
};

class StampPages : public StampTest, public ::testing::WithParamInterface<PickCase> {};

// Requests of 0 and -3 give page 1, and 7 gives page 3 of three. The clamped number is used only
// inside the call, and the caller's options keep the value that was asked for.
TEST_P(StampPages, AreClampedToTheDocument) {
    StampCall call(Write(BuildJpm(ThumbnailPages(3)).bytes), GetParam().requested);
    ASSERT_EQ(fltGetStamp(&call.request), STATUS_SUCCESS);
    ASSERT_EQ(recorder.loadedBytes.size(), 1u);
    EXPECT_EQ(recorder.loadedBytes[0][0], GetParam().level);
    EXPECT_EQ(call.options.pageNumber, GetParam().requested);
}

INSTANTIATE_TEST_SUITE_P(Table, StampPages,
                         ::testing::Values(PickCase{0, 1}, PickCase{-3, 1}, PickCase{2, 2},
                                           PickCase{7, 3}));

// A stamp handed the host's cache reads the page from the table of the file
// it opens, whether that table is lent by the cached parse of the same file
// or walked afresh because the cache holds another file.
TEST_F(StampTest, WithACacheTakesThePageFromItsOwnFilesTable) {
    DocumentSpec backwards = ThumbnailPages(3);
    // The table lists the pages in reverse, so page 1 has level 3 and page 3 has level 1. Reading
    // pages in file order instead of table order would give the wrong level.
    backwards.collections = {{{CollectionChild::Table({2, 1, 0})}}};
    const std::u16string stamped = Write(BuildJpm(backwards).bytes, "a.jpm");
    const std::u16string other = Write(BuildJpm(ThumbnailPages(2)).bytes, "b.jpm");
    FilterCache cache{};
    auto cacheParseOf = [&cache](const std::u16string& name) {
        FileCloser file{HostFileOpen(name.c_str(), kHostOpenRead, kHostPermRead)};
        ImageInfo info{};
        LoadOptions options{};
        // Page 2 exists in both files, so either of them can be parsed into the cache.
        options.pageNumber = 2;
        InfoRequest request{};
        request.fileHandle = file.file;
        request.imageInfo = &info;
        request.filterCache = &cache;
        request.loadOptions = &options;
        ASSERT_EQ(fltInfo(&request), STATUS_SUCCESS);
    };
    struct Step {
        const std::u16string* cached;
        int32_t page;
        uint8_t level;
    };
    // With the other file cached, using its table by mistake would show: page 1 would give level 1
    // instead of 3, and page 3 does not exist there.
    const Step steps[] = {{&stamped, 1, 3}, {&stamped, 3, 1}, {&stamped, 2, 2}, {&other, 1, 3},
                          {&other, 3, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "page " << step.page);
        cacheParseOf(*step.cached);
        recorder.loadedBytes.clear();
        StampCall call(stamped, step.page);
        call.request.filterCache = &cache;
        ASSERT_EQ(fltGetStamp(&call.request), STATUS_SUCCESS);
        ASSERT_EQ(recorder.loadedBytes.size(), 1u);
        EXPECT_EQ(recorder.loadedBytes[0], std::vector<uint8_t>(3, step.level));
        ASSERT_NE(cache.document, nullptr);  // the cached parse stays, its table whole
        EXPECT_EQ(static_cast<JpmDocument*>(cache.document)->pageTableUsed,
                  step.cached == &stamped ? 3u : 2u);
    }
    // The cached document outlives each stamp and belongs to the holder of the cache, so it is
    // freed here by hand. Only then can the check for held blocks expect none.
    fltFreeData(cache.document, 0);
    EXPECT_TRUE(toolkit::HeldBlocks().empty()) << toolkit::DescribeHeld();
}

TEST_F(StampTest, MissingFileIsAnOpenFailure) {
    StampCall call(Utf16((dir_ / "missing.jpm").string()));
    EXPECT_EQ(fltGetStamp(&call.request), STATUS_FILE_OPEN);
    EXPECT_TRUE(recorder.loadedNames.empty());
}

TEST_F(StampTest, TemporaryDirectoryTooLongFailsBeforeAnyFile) {
    // Long paths are built from 40-character names because a single path component has a much
    // lower length limit. The directory is really created, so the length of the path is the only
    // reason left for the failure.
    std::filesystem::path deep = tmp_;
    while (deep.string().size() < 270) deep /= std::string(40, 'd');
    std::filesystem::create_directories(deep);
    setenv("TMPDIR", deep.c_str(), 1);
    StampCall call(Write(BuildJpm(ThumbnailPages(1)).bytes));
    EXPECT_EQ(fltGetStamp(&call.request), STATUS_FILE_OPEN);
    EXPECT_TRUE(std::filesystem::is_empty(deep));
    EXPECT_TRUE(recorder.loadedNames.empty());
}

TEST_F(StampTest, RealLoaderDecodesAJpeg2000Thumbnail) {
    std::vector<uint8_t> samples(8 * 4);
    // The largest value is 31 * 7 = 217, so nothing wraps and each sample is different. Row 1,
    // column 3 is sample 8 + 3 = 11, with the value 77; a swap of rows and columns would pick
    // another one.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
    DocumentSpec spec = ThumbnailPages(1);
    spec.pages[0].layoutObjects[0].objects[0].codestream = EncodeJ2k(samples, 8, 4, 1, 8);
    StampCall call(Write(BuildJpm(spec).bytes));
    call.request.LoadFile = HostLoadFile;
    ASSERT_EQ(fltGetStamp(&call.request), STATUS_SUCCESS);
    EXPECT_EQ(call.bitmap.width, 8);
    EXPECT_EQ(call.bitmap.height, 4);
    EXPECT_EQ(HostBitmapGetPixel(&call.bitmap, 1, 3) & 0xFF, samples[8 + 3]);
    EXPECT_TRUE(TempDirEmpty());
}

}  // namespace
