// SPDX-License-Identifier: MIT
// The C++ interface against the real filter and toolkit: rows as delivered,
// the sink stopping or throwing, stamps, the one page rule, and nothing held
// afterwards on any path, a failing allocation or read anywhere included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "Encoders.h"
#include "JpmWriter.h"
#include <jpm/jpm.hpp>

#include "toolkit/Toolkit.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

// Row-major samples that change along both axes, so shifted or swapped pixels are noticed. The
// largest value on the 16 by 12 page is 15 * 7 + 11 * 13 = 248, so nothing wraps there. Tests call
// this again with the same size to get the expected pixels.
std::vector<uint8_t> GreySamples(int width, int height) {
    std::vector<uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) samples.push_back(uint8_t(x * 7 + y * 13));
    return samples;
}

// One grey image that fills its layout object without scaling. Tests compare rendered bytes with
// GreySamples exactly, so the JPEG 2000 coding used here has to stay lossless.
ts::LayoutObjectSpec GreyLayout(int width, int height, uint16_t id) {
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{uint32_t(width), uint32_t(height), 1, 7, 7};
    object.colour = ts::ColourSpecSpec{1, 17, {}};
    // The temporary vector lives until the end of this statement, which covers the encoding. A
    // span kept in a variable of its own would point at freed samples on the next line.
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(GreySamples(width, height)), width, height, 1, 8);
    return {.id = id, .width = uint32_t(width), .height = uint32_t(height), .style = 1, .objects = {object}};
}

// Page 1 has a thumbnail, page 2 none.
class DocumentTest : public testing::Test {
protected:
    // Runs once for the whole suite. The tests share the file it writes, so none of them may
    // change it.
    static void SetUpTestSuite() {
        ts::DocumentSpec spec;
        // The 4 by 3 layout object with id 0 is the thumbnail that Stamp returns; the 16 by 12 one
        // with id 1 is the page image.
        ts::PageSpec first{.width = 16, .height = 12, .type = 3,
                           .layoutObjects = {GreyLayout(4, 3, 0), GreyLayout(16, 12, 1)}};
        ts::PageSpec second{.width = 9, .height = 5, .layoutObjects = {GreyLayout(9, 5, 1)}};
        spec.pages = {first, second};
        std::string name = (fs::temp_directory_path() / "jpm-document-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string and the
        // final name is read from it afterwards.
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
        directory_ = name;
        ts::WriteFile(Path(), ts::BuildJpm(spec).bytes);
    }
    static void TearDownTestSuite() { fs::remove_all(directory_); }
    static fs::path Path() { return directory_ / "two.jpm"; }

    // Runs after the test body has returned and its documents are destroyed, so blocks, bitmaps or
    // files still counted here are leaks.
    void TearDown() override {
        // An ASSERT that fails in the middle of the fault sweep leaves its plan set; clearing it
        // keeps the fault out of the next test.
        toolkit::ClearFaultPlan();
        EXPECT_TRUE(toolkit::HeldBlocks().empty()) << toolkit::DescribeHeld();
        EXPECT_EQ(toolkit::HeldBitmapBytes(), 0u) << toolkit::DescribeHeld();
        EXPECT_EQ(toolkit::OpenFileCount(), 0u);
    }

    // Throws instead of using ASSERT, because gtest's fatal assertions only work in functions that
    // return void. The exception fails the calling test.
    static jpm::Document Open() {
        auto document = jpm::Document::Open(Path().string());
        if (!document) throw std::runtime_error(document.error().message);
        return std::move(document.value());
    }

    // Sum of every row's packed bytes weighted by its index, and the rows seen.
    static std::pair<uint64_t, std::vector<int32_t>> RenderPage(jpm::Document& document, uint32_t page,
                                                                jpm::Status* status = nullptr) {
        uint64_t sum = 0;
        std::vector<int32_t> rows;
        const jpm::Status result = document.Render(page, [&](const jpm::Row& row) {
            rows.push_back(int32_t(row.index));
            // One byte per pixel, which holds because the pages here are 8-bit grey. The weight is
            // index + 1 so that row 0 counts too. Two one-pixel rows of 5 and 9 give 5 * 1 + 9 * 2
            // = 23, but 9 * 1 + 5 * 2 = 19 when swapped.
            for (uint32_t x = 0; x < row.width; ++x) sum += uint64_t(row.bytes[x]) * (row.index + 1);
            return true;
        });
        // Callers that only compare pixels leave status null, and the result is dropped.
        if (status) *status = result;
        return {sum, rows};
    }

    // Static because SetUpTestSuite, which has no test object, fills it for all the tests.
    static inline fs::path directory_;
};

TEST_F(DocumentTest, InfoSelectsThePage) {
    jpm::Document document = Open();
    // Page 2 is asked for before page 1, so a call that ignored the page number or just moved
    // forward would be caught.
    const auto second = document.Info(2);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->pageCount, 2u);
    EXPECT_EQ(second->page, 2u);
    EXPECT_EQ(second->width, 9u);
    EXPECT_EQ(second->height, 5u);
    EXPECT_EQ(second->bitsPerPixel, 8u);
    EXPECT_EQ(second->compression, "Compressed");
    EXPECT_FALSE(second->hasThumbnail);
    const auto first = document.Info(1);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->width, 16u);
    EXPECT_TRUE(first->hasThumbnail);
}

// The filter keeps its parse of an open file in blocks of this program's
// toolkit, the one that counts libjpm's own: they are held while the
// document is open and given back when it closes.
TEST_F(DocumentTest, TheFiltersBlocksAreTheProgramsToolkits) {
    const auto filterBlocks = [] {
        const auto held = toolkit::HeldBlocks();
        return std::count_if(held.begin(), held.end(),
                             [](const toolkit::HeldBlock& block) { return block.tag == u"Common\\JPM"; });
    };
    ASSERT_EQ(filterBlocks(), 0);
    {
        jpm::Document document = Open();
        ASSERT_TRUE(document.Info(2));
        EXPECT_GT(filterBlocks(), 0) << toolkit::DescribeHeld();
    }
    EXPECT_EQ(filterBlocks(), 0) << toolkit::DescribeHeld();
}

// A page beyond the count is not found from every call, never brought into
// range.
TEST_F(DocumentTest, APageBeyondTheCountIsNotFound) {
    jpm::Document document = Open();
    for (const uint32_t missing : {0u, 3u, 99u, 0xFFFFFFFFu}) {
        const auto info = document.Info(missing);
        ASSERT_FALSE(info) << missing;
        EXPECT_EQ(info.error().status, JPM_ERR_PAGE_NOT_FOUND);
        EXPECT_EQ(info.error().message,
                  "page " + std::to_string(missing) + " not found; the file has 2 pages");
        bool called = false;
        // The assignment is also the return value, so the sink would answer true and leave a mark
        // if a row did arrive.
        const jpm::Status rendered = document.Render(missing, [&](const jpm::Row&) { return called = true; });
        ASSERT_FALSE(rendered);
        EXPECT_EQ(rendered.error().status, JPM_ERR_PAGE_NOT_FOUND);
        EXPECT_FALSE(called);
        const auto image = document.RenderImage(missing);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().status, JPM_ERR_PAGE_NOT_FOUND);
        const auto stamp = document.Stamp(missing);
        ASSERT_FALSE(stamp);
        EXPECT_EQ(stamp.error().status, JPM_ERR_PAGE_NOT_FOUND);
    }
}

// A header may declare far more pages than the file lists: the pages held
// are found without a step per declared page, and no page number past them
// (one the filter would read as negative included) reaches another page.
TEST_F(DocumentTest, PagesHeldStopWhereThePageTableEnds) {
    for (const uint32_t declared : {2u, 3u, 300000u, 0x80000000u, 0x80000001u, 0xFFFFFFFFu}) {
        ts::DocumentSpec spec;
        spec.pages = {ts::PageSpec{.width = 7, .height = 3, .layoutObjects = {GreyLayout(7, 3, 1)}},
                      ts::PageSpec{.width = 9, .height = 5, .layoutObjects = {GreyLayout(9, 5, 1)}}};
        spec.pageCount = declared;
        const auto file = ts::BuildJpm(spec).bytes;
        auto opened = jpm::Document::OpenMemory(std::as_bytes(std::span(file)));
        ASSERT_TRUE(opened) << declared << ": " << opened.error().message;
        jpm::Document& document = opened.value();
        EXPECT_EQ(document.PageCount().value(), declared);
        const auto held = document.PagesHeld();
        ASSERT_TRUE(held) << declared;
        EXPECT_EQ(*held, 2u) << declared;
        EXPECT_EQ(document.Info(2).value().width, 9u) << declared;
        for (const uint32_t beyond : {3u, declared / 2 + 1, 0x80000000u, declared}) {
            if (beyond <= 2 || beyond > declared) continue;
            const auto info = document.Info(beyond);
            ASSERT_FALSE(info) << declared << " " << beyond << ": " << info->width;
            EXPECT_EQ(info.error().status, JPM_ERR_PAGE_NOT_FOUND);
            EXPECT_FALSE(document.Stamp(beyond)) << declared << " " << beyond;
            EXPECT_FALSE(document.RenderImage(beyond)) << declared << " " << beyond;
        }
    }
}

// Bytes read through calls that fail once: the read that reaches byte
// `failAt` stops short there and the next one fails; later reads work.
class FailsOnceAt : public jpm::Source {
public:
    FailsOnceAt(std::vector<uint8_t> bytes, uint64_t failAt) : bytes_(std::move(bytes)), failAt_(failAt) {}
    int64_t Read(std::span<std::byte> buffer) override {
        if (state_ == 1 && position_ == failAt_) {
            state_ = 2;
            return -1;
        }
        uint64_t end = std::min<uint64_t>(bytes_.size(), position_ + buffer.size());
        if (state_ == 0 && position_ < failAt_ && end > failAt_) {
            end = failAt_;
            state_ = 1;
        }
        std::memcpy(buffer.data(), bytes_.data() + position_, size_t(end - position_));
        const auto done = int64_t(end - position_);
        position_ = end;
        return done;
    }
    bool Seek(uint64_t offset) override {
        if (offset > bytes_.size()) return false;
        position_ = offset;
        return true;
    }
    int64_t Size() override { return int64_t(bytes_.size()); }
    bool failed() const { return state_ == 2; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t failAt_;
    uint64_t position_ = 0;
    int state_ = 0;  // 0 before the short read, 1 after it, 2 after the failure
};

// A block cut short by a failed read is not kept: the next read asks the
// source again, and both pages render as from a source that never failed.
TEST_F(DocumentTest, AReadThatFailsOnceMidBlockIsAskedAgain) {
    std::ifstream in(Path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    jpm::Document whole = Open();
    const auto first = RenderPage(whole, 1), second = RenderPage(whole, 2);
    for (const uint64_t failAt : {uint64_t{40}, uint64_t{200}, uint64_t{bytes.size() / 2}, uint64_t{bytes.size() - 20}}) {
        auto source = std::make_shared<FailsOnceAt>(bytes, failAt);
        auto opened = jpm::Document::OpenSource(source);
        ASSERT_TRUE(opened) << failAt << ": " << opened.error().message;
        jpm::Status status = jpm::Done{};
        EXPECT_EQ(RenderPage(opened.value(), 2, &status), second) << failAt << ": " << (status ? "" : status.error().message);
        EXPECT_EQ(RenderPage(opened.value(), 1, &status), first) << failAt << ": " << (status ? "" : status.error().message);
        EXPECT_TRUE(source->failed()) << failAt;
    }
}

TEST_F(DocumentTest, RendersEveryRowInOrder) {
    jpm::Document document = Open();
    // A starting value only; RenderPage overwrites it with the result of the render.
    jpm::Status status = jpm::Done{};
    const auto [sum, rows] = RenderPage(document, 1, &status);
    ASSERT_TRUE(status) << status.error().message;
    std::vector<int32_t> expected(12);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(rows, expected);
    uint64_t expectedSum = 0;
    const auto samples = GreySamples(16, 12);
    // k / 16 is the row of sample k on a page 16 wide, so this applies the weights of RenderPage.
    // Sample 35 lies in row 2 and counts three times.
    for (size_t k = 0; k < samples.size(); ++k) expectedSum += uint64_t(samples[k]) * (k / 16 + 1);
    EXPECT_EQ(sum, expectedSum);
}

TEST_F(DocumentTest, ASinkThatStopsOrThrowsEndsTheDelivery) {
    jpm::Document document = Open();
    int calls = 0;
    const jpm::Status stopped = document.Render(1, [&](const jpm::Row& row) {
        ++calls;
        // Rows 0, 1 and 2 answer true and row 3 answers false. That makes four calls, with no
        // further one after the refusal.
        return row.index < 3;
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().status, JPM_ERR_STOPPED);
    EXPECT_EQ(calls, 4);

    // The sink's own exception comes back out of Render.
    EXPECT_THROW((void)document.Render(1, [](const jpm::Row&) -> bool { throw std::runtime_error("disk gone"); }),
                 std::runtime_error);
    // and the document is still usable.
    EXPECT_TRUE(document.Render(1, [](const jpm::Row&) { return true; }));
}

TEST_F(DocumentTest, StampOnlyWhereThereIsOne) {
    jpm::Document document = Open();
    const auto thumbnail = document.Stamp(1);
    ASSERT_TRUE(thumbnail) << thumbnail.error().message;
    EXPECT_EQ(thumbnail->width(), 4u);
    EXPECT_EQ(thumbnail->height(), 3u);
    // The stamp has to match the samples of the small layout object exactly, which shows that it
    // is the stored thumbnail and not a reduced page image.
    const auto samples = GreySamples(4, 3);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(thumbnail->row(y)[x], samples[y * 4 + x]) << x << "," << y;

    const auto none = document.Stamp(2);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().status, JPM_ERR_NO_THUMBNAIL);
    EXPECT_EQ(none.error().message, "page 2 has no thumbnail");
}

TEST_F(DocumentTest, ParallelDocumentsAgree) {
    jpm::Document reference = Open();
    const auto expected = RenderPage(reference, 1).first;
    std::vector<uint64_t> sums(6);
    {
        // A jthread joins in its destructor, so the end of this block waits for all six threads
        // before sums is read. Without the block the comparison would race with them.
        std::vector<std::jthread> threads;
        for (size_t k = 0; k < sums.size(); ++k)
            threads.emplace_back([&sums, k] {
                // Each thread opens its own document and writes only its own element of sums, so
                // no lock is needed. k is captured by value because the loop goes on changing it.
                jpm::Document document = Open();
                for (int repeat = 0; repeat < 5; ++repeat) sums[k] = RenderPage(document, 1).first;
            });
    }
    for (const uint64_t sum : sums) EXPECT_EQ(sum, expected);
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
    // Binary mode keeps the bytes unchanged on platforms that translate line ends.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a vector through the callbacks, counting them; fails reads from
// `failFrom` on.
class VectorSource : public jpm::Source {
public:
    // The default for failFrom is beyond any position a test reaches, so such a source does not
    // fail.
    explicit VectorSource(std::vector<uint8_t> bytes, size_t failFrom = SIZE_MAX)
        : bytes_(std::move(bytes)), failFrom_(failFrom) {}
    int64_t Read(std::span<std::byte> buffer) override {
        ++reads;
        if (position_ >= failFrom_) return -1;
        // Takes the smallest of the request, the bytes left and the distance to the failure point.
        // With failFrom 40 and position 30, a request for 20 gives 10 bytes, and the next read
        // returns -1. The inner min keeps the subtraction from wrapping when Seek has gone past
        // the end.
        const size_t count = std::min({buffer.size(), bytes_.size() - std::min(position_, bytes_.size()),
                                       failFrom_ - position_});
        std::memcpy(buffer.data(), bytes_.data() + position_, count);
        position_ += count;
        return int64_t(count);
    }
    bool Seek(uint64_t offset) override {
        // Accepts an offset beyond the end too; bounds are left to Read.
        position_ = size_t(offset);
        return true;
    }
    int64_t Size() override { return int64_t(bytes_.size()); }
    int reads = 0;

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
    size_t failFrom_;
};

// The same document from memory and through callbacks gives the file's
// pixels and pages; a source that fails gives a status.
TEST_F(DocumentTest, MemoryAndCallbackInputAreTheFile) {
    jpm::Document file = Open();
    const auto bytes = FileBytes(Path());
    auto memory = jpm::Document::OpenMemory(std::as_bytes(std::span(bytes)));
    ASSERT_TRUE(memory) << memory.error().message;
    auto source = std::make_shared<VectorSource>(bytes);
    auto viaCallbacks = jpm::Document::OpenSource(source);
    ASSERT_TRUE(viaCallbacks) << viaCallbacks.error().message;
    for (jpm::Document* document : {&memory.value(), &viaCallbacks.value()}) {
        ASSERT_EQ(document->PageCount().value(), 2u);
        // Compares the weighted sum and the list of row indexes together, so the pixels and their
        // order must both match the file's.
        EXPECT_EQ(RenderPage(*document, 1), RenderPage(file, 1));
        EXPECT_EQ(document->Info(2)->width, 9u);
        EXPECT_TRUE(document->Stamp(1));
    }
    // Proves that the data really came through the callbacks.
    EXPECT_GT(source->reads, 0);

    const std::vector<uint8_t> text{'n', 'o', 't', ' ', 'J', 'P', 'M', '!', 0, 0, 0, 0, 0, 0, 0, 0};
    const auto notJpm = jpm::Document::OpenMemory(std::as_bytes(std::span(text)));
    ASSERT_FALSE(notJpm);
    EXPECT_NE(notJpm.error().status, JPM_OK);
    // The first 40 bytes can be read and then the source reports an error, so opening begins
    // normally and fails part of the way through.
    const auto failing = jpm::Document::OpenSource(std::make_shared<VectorSource>(bytes, 40));
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().status, JPM_ERR_TRUNCATED) << failing.error().message;
}

// A name that is not UTF-8 opens as the bytes it is.
TEST_F(DocumentTest, NamesAreBytes) {
    // The bytes E9 followed by a space, and FF, are not valid UTF-8. The space and the dot also
    // end the hex escapes, which would otherwise take in following hex digits.
    const fs::path latin1 = directory_ / "caf\xE9 \xFF.jpm";
    fs::copy_file(Path(), latin1);
    auto document = jpm::Document::Open(latin1.string());
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(RenderPage(*document, 1), RenderPage(*jpm::Document::Open(Path().string()), 1));
    EXPECT_TRUE(document->Stamp(1)) << "the stamp path opens the name again";
    // The directory belongs to the whole suite, so the copy is not left for later tests.
    fs::remove(latin1);
    const auto absent = jpm::Document::Open((directory_ / "absent\xE9.jpm").string());
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().status, JPM_ERR_CANNOT_OPEN);
}

// A document over its own limits fails alone: others, rendering in other
// threads at the same time, get their pixels. One allows fewer pixels than
// a page has, one less memory than opening takes.
TEST_F(DocumentTest, LimitsArePerDocument) {
    jpm::Settings fewPixels = jpm::DefaultSettings();
    fewPixels.max_pixels = 100;  // page 1 has 192
    jpm::Settings noMemory = jpm::DefaultSettings();
    noMemory.max_memory = 64;
    jpm::Document reference = Open();
    const auto expected = RenderPage(reference, 1);
    // Atomic because two threads of the same kind add to each counter.
    std::atomic<int> tooLarge{0}, starved{0}, rendered{0};
    {
        std::vector<std::jthread> threads;
        for (int k = 0; k < 6; ++k)
            threads.emplace_back([&, k] {
                for (int repeat = 0; repeat < 10; ++repeat) {
                    // Six threads fall into three kinds by k % 3: 0 and 3 have the pixel limit, 1
                    // and 4 the memory limit, 2 and 5 no limit of their own. Two threads with ten
                    // repeats each give the 20 expected of each counter.
                    if (k % 3 == 0) {
                        auto document = jpm::Document::Open(Path().string(), &fewPixels);
                        // The pixel limit must show up when rendering, not when opening. A failed
                        // open is not counted, so the total would fall short of 20.
                        if (!document) continue;
                        jpm::Status status = jpm::Done{};
                        RenderPage(*document, 1, &status);
                        if (!status && status.error().status == JPM_ERR_TOO_MANY_PIXELS) ++tooLarge;
                    } else if (k % 3 == 1) {
                        const auto document = jpm::Document::Open(Path().string(), &noMemory);
                        if (!document && document.error().status == JPM_ERR_NO_MEMORY) ++starved;
                    } else {
                        jpm::Document document = Open();
                        jpm::Status status = jpm::Done{};
                        if (RenderPage(document, 1, &status) == expected && status) ++rendered;
                    }
                }
            });
    }
    EXPECT_EQ(tooLarge, 20);
    EXPECT_EQ(starved, 20);
    EXPECT_EQ(rendered, 20);
}

// The page-pixel bound counts the decodes of a page together: objects of 192
// and 180 pixels (different data, so neither is a copy of the other) each
// pass a bound of 200 pixels per bitmap; a page bound of 300 stops the
// second, while 400 lets the page through. A caller's
// struct that ends before the field sets no bound, whatever lies beyond.
TEST_F(DocumentTest, PagePixelsBoundTheDecodesOfAPageTogether) {
    ts::DocumentSpec spec;
    spec.pages = {ts::PageSpec{.width = 16, .height = 12,
                               .layoutObjects = {GreyLayout(16, 12, 1), GreyLayout(15, 12, 2)}}};
    const std::vector<uint8_t> bytes = ts::BuildJpm(spec).bytes;
    struct Case {
        uint64_t maxPagePixels;
        uint32_t structSize;
        bool whole;
    };
    const Case cases[] = {
        {300, sizeof(jpm_settings), false},
        {400, sizeof(jpm_settings), true},
        {300, offsetof(jpm_settings, max_page_pixels), true},
    };
    for (const Case& c : cases) {
        jpm::Settings settings = jpm::DefaultSettings();
        settings.struct_size = c.structSize;
        settings.max_pixels = 200;
        settings.max_page_pixels = c.maxPagePixels;
        auto document = jpm::Document::OpenMemory(std::as_bytes(std::span(bytes)), &settings);
        ASSERT_TRUE(document) << document.error().message;
        jpm::Status status = jpm::Done{};
        RenderPage(*document, 1, &status);
        const std::string label = std::to_string(c.maxPagePixels) + " in a struct of " + std::to_string(c.structSize);
        EXPECT_EQ(bool(status), c.whole) << label;
        const auto failures = document->Failures(1);
        if (c.whole) {
            EXPECT_TRUE(failures.empty()) << label;
            continue;
        }
        // The second object is the one left out, for the page's bound.
        ASSERT_EQ(failures.size(), 1u) << label;
        EXPECT_EQ(failures[0].layout_object, 1) << label;
        EXPECT_EQ(failures[0].status, JPM_ERR_TOO_MANY_PIXELS) << label;
    }
}

// An older caller's struct ends early: the fields it holds are honoured,
// those beyond it are not read. A budget of 64 bytes cannot hold the
// page's 192-pixel object; a limit of 100 pixels refuses it.
TEST_F(DocumentTest, AnOlderCallersSettingsKeepTheFieldsTheyHold) {
    ts::DocumentSpec spec;
    spec.pages = {ts::PageSpec{.width = 16, .height = 12, .layoutObjects = {GreyLayout(16, 12, 1)}}};
    const std::vector<uint8_t> bytes = ts::BuildJpm(spec).bytes;
    struct Case {
        uint32_t structSize;
        uint64_t maxMemory, maxPixels;
        std::vector<int32_t> statuses;  // what open or render may fail with; empty: the page is whole
    };
    const Case cases[] = {
        {offsetof(jpm_settings, max_memory), 64, 100, {}},
        {offsetof(jpm_settings, max_pixels), 64, 100, {JPM_ERR_OVER_BUDGET, JPM_ERR_NO_MEMORY}},
        {offsetof(jpm_settings, max_pixels), 0, 100, {}},
        {offsetof(jpm_settings, max_page_pixels), 0, 100, {JPM_ERR_TOO_MANY_PIXELS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("a struct of " + std::to_string(c.structSize) + " bytes, a budget of " +
                     std::to_string(c.maxMemory));
        jpm::Settings settings = jpm::DefaultSettings();
        settings.struct_size = c.structSize;
        settings.max_memory = c.maxMemory;
        settings.max_pixels = c.maxPixels;
        auto document = jpm::Document::OpenMemory(std::as_bytes(std::span(bytes)), &settings);
        jpm::Status status = jpm::Done{};
        if (document) RenderPage(*document, 1, &status);
        const int32_t failure = !document ? document.error().status : status ? 0 : status.error().status;
        if (c.statuses.empty())
            EXPECT_EQ(failure, 0);
        else
            EXPECT_NE(std::ranges::find(c.statuses, failure), c.statuses.end()) << "status " << failure;
    }
}

// Every allocation, read and open in turn fails once; each run gives a
// status and leaves nothing behind (checked in TearDown and here).
TEST_F(DocumentTest, EveryFailurePathReleasesWhatItTook) {
    for (const auto kind : {toolkit::FaultKind::Allocation, toolkit::FaultKind::Read,
                            toolkit::FaultKind::Open, toolkit::FaultKind::BitmapOp,
                            toolkit::FaultKind::Decode, toolkit::FaultKind::Load}) {
        uint64_t failuresMade = 0;
        // The bound only keeps the sweep finite. It normally ends at the break, once a run makes
        // fewer than nth calls of this kind.
        for (uint64_t nth = 1; nth < 400; ++nth) {
            toolkit::SetFaultPlan({kind, nth});
            {
                // The inner block destroys the document before the checks below, so what they find
                // is a leak and not something an open document still owns.
                auto document = jpm::Document::Open(Path().string());
                if (document) {
                    jpm::Status rendered = jpm::Done{};
                    RenderPage(*document, 1, &rendered);
                    (void)document->Info(2);
                    (void)document->Stamp(1);
                }
            }
            // Tells whether the planned fault happened. If a run makes 37 calls of this kind, nth
            // = 38 is not reached, the sweep ends and failuresMade is 37. A run cut short by the
            // fault still counts its failing call and so is reached.
            const bool reached = toolkit::CallCount(kind) >= nth;
            toolkit::ClearFaultPlan();
            ASSERT_TRUE(toolkit::HeldBlocks().empty()) << int(kind) << " " << nth << toolkit::DescribeHeld();
            ASSERT_EQ(toolkit::HeldBitmapBytes(), 0u) << int(kind) << " " << nth;
            ASSERT_EQ(toolkit::OpenFileCount(), 0u) << int(kind) << " " << nth;
            if (!reached) break;
            ++failuresMade;
        }
        // The sweep did meet that kind of call on its way.
        EXPECT_GT(failuresMade, 0u) << int(kind);
    }
}

}  // namespace
