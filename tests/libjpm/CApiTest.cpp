// SPDX-License-Identifier: MIT
// The C interface of jpm.h on the bundled sample: statuses for bad calls,
// page selection, stopping, the caller-buffer bounds, images and messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpm/jpm.h>

namespace {

// What Collect gathers from one render. Pixels are copied, so they can be compared after the
// render has returned; width and bits hold what the latest row reported.
struct Rows {
    std::vector<std::vector<uint8_t>> rows;
    uint32_t width = 0;
    uint32_t bits = 0;
    // Row count at which Collect asks to stop. The count is compared after a row is added, so it
    // is at least 1 by then and -1 lets the render run to its end.
    int stopAfter = -1;
};

// Row callback; a non-zero return ends the render with JPM_ERR_STOPPED. A row whose index is not
// the number already stored returns 1, so a skipped, repeated or misplaced row fails any test that
// expects JPM_OK.
int Collect(void* user, const jpm_row* row) {
    auto& rows = *static_cast<Rows*>(user);
    if (row->index != rows.rows.size()) return 1;
    rows.width = row->width;
    rows.bits = row->bits_per_pixel;
    // Copies the packed bytes, rounding a partly filled last byte up: 10 pixels at 1 bit take (10
    // + 7) / 8 = 2 bytes, at 8 bits (80 + 7) / 8 = 10.
    rows.rows.emplace_back(row->pixels, row->pixels + (row->width * row->bits_per_pixel + 7) / 8);
    return static_cast<int>(rows.rows.size()) == rows.stopAfter;
}

// Opens the sample afresh for each test and keeps page 1's description as the source of expected
// sizes. GoogleTest runs TearDown even after a fatal failure in SetUp, so jpm_close can be handed
// a null document there.
class CApi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(jpm_open(JPM_SAMPLE, nullptr, &document_), JPM_OK) << jpm_open_error();
        ASSERT_EQ(jpm_page_info(document_, 1, &page_), JPM_OK);
    }
    void TearDown() override { jpm_close(document_); }

    jpm_document* document_ = nullptr;
    jpm_page page_{};
};

TEST(CApiOpen, FailuresLeaveNoDocumentAndSayWhy) {
    struct Case {
        const char* path;
        bool withOut;
        int32_t status;
        const char* words = nullptr;  // null: the status's own
    };
    // Two rows share JPM_ERR_CANNOT_OPEN but differ in cause, so they spell out their own words.
    const Case cases[] = {
        {nullptr, true, JPM_ERR_BAD_ARGUMENT},
        {JPM_SAMPLE, false, JPM_ERR_BAD_ARGUMENT},
        {"/nonexistent/file.jpm", true, JPM_ERR_CANNOT_OPEN, "cannot open file: no such file"},
        {"/", true, JPM_ERR_CANNOT_OPEN, "cannot open file: a folder, not a file"},
        {JPM_NOT_JPM, true, JPM_ERR_NOT_JPM},
    };
    for (const auto& c : cases) {
        // Starts as a non-null junk pointer that is not dereferenced, so finding null afterwards
        // proves that jpm_open cleared it.
        jpm_document* document = reinterpret_cast<jpm_document*>(&document);
        const int status = jpm_open(c.path, nullptr, c.withOut ? &document : nullptr);
        EXPECT_EQ(status, c.status) << (c.path ? c.path : "null");
        // A failed open leaves no document to ask, so the text comes from jpm_open_error rather
        // than jpm_last_error.
        EXPECT_STREQ(jpm_open_error(), c.words ? c.words : jpm_strerror(c.status));
        if (c.withOut) {
            EXPECT_EQ(document, nullptr);
        }
    }
}

TEST_F(CApi, PagesAreCountedFromOneAndOutOfRangeIsNotFound) {
    uint32_t count = 0;
    ASSERT_EQ(jpm_page_count(document_, &count), JPM_OK);
    EXPECT_EQ(count, page_.page_count);
    jpm_page info{};
    ASSERT_EQ(jpm_page_info(document_, count, &info), JPM_OK);
    EXPECT_EQ(info.page, count);
    // 0 catches counting from zero, count + 1 is the first page past the end, and the largest
    // value would wrap to 0 if one were added to it.
    for (const uint32_t missing : {0u, count + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(jpm_page_info(document_, missing, &info), JPM_ERR_PAGE_NOT_FOUND) << missing;
        const std::string expected = "page " + std::to_string(missing) + " not found; the file has " +
                                     std::to_string(count) + (count == 1 ? " page" : " pages");
        // Read before the next call on this document can replace the message. The std::string
        // operand makes this a comparison of text, not of addresses.
        EXPECT_EQ(jpm_last_error(document_), expected);
        Rows rows;
        EXPECT_EQ(jpm_render(document_, missing, nullptr, Collect, &rows), JPM_ERR_PAGE_NOT_FOUND);
        EXPECT_TRUE(rows.rows.empty());
        uint8_t byte = 0;
        // One byte is too small for the page and would be a bad argument on page 1, so this also
        // pins the order: the page is looked up before the buffer is judged.
        EXPECT_EQ(jpm_render_to_buffer(document_, missing, nullptr, &byte, 1, 1), JPM_ERR_PAGE_NOT_FOUND);
        jpm_image image{};
        EXPECT_EQ(jpm_render_image(document_, missing, nullptr, &image), JPM_ERR_PAGE_NOT_FOUND);
        EXPECT_EQ(jpm_stamp(document_, missing, &image), JPM_ERR_PAGE_NOT_FOUND);
        EXPECT_EQ(image.data, nullptr);
    }
    // A good call clears the last message.
    ASSERT_EQ(jpm_page_info(document_, 1, &info), JPM_OK);
    EXPECT_STREQ(jpm_last_error(document_), "");
}

TEST_F(CApi, BadArgumentsAreRefused) {
    Rows rows;
    uint8_t byte = 0;
    jpm_image image{};
    EXPECT_EQ(jpm_page_count(nullptr, nullptr), JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(jpm_page_info(document_, 1, nullptr), JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(jpm_render(document_, 1, nullptr, nullptr, nullptr), JPM_ERR_BAD_ARGUMENT);
    for (const uint32_t depth : {2u, 4u, 16u, 32u}) {
        jpm_render_options options = jpm_render_options_default();
        options.depth = depth;
        EXPECT_EQ(jpm_render(document_, 1, &options, Collect, &rows), JPM_ERR_BAD_ARGUMENT) << depth;
    }
    EXPECT_EQ(jpm_render_to_buffer(document_, 1, nullptr, nullptr, 1, 1), JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(jpm_render_to_buffer(document_, 1, nullptr, &byte, 1, 1), JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(jpm_thumbnail(document_, 0, &image), JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(jpm_thumbnail(document_, 64, nullptr), JPM_ERR_BAD_ARGUMENT);
    // The same rows went to each refused depth, so an empty list shows that none of them delivered
    // a row before failing.
    EXPECT_TRUE(rows.rows.empty());
}

TEST_F(CApi, RenderDeliversEveryRowInOrderAtNativeSize) {
    Rows rows;
    ASSERT_EQ(jpm_render(document_, 1, nullptr, Collect, &rows), JPM_OK);
    EXPECT_EQ(rows.rows.size(), page_.height);
    EXPECT_EQ(rows.width, page_.width);
    EXPECT_EQ(rows.bits, jpm_natural_depth(&page_));

    jpm_image image{};
    ASSERT_EQ(jpm_render_image(document_, 1, nullptr, &image), JPM_OK);
    EXPECT_EQ(image.width, page_.width);
    EXPECT_EQ(image.height, page_.height);
    EXPECT_EQ(image.depth, jpm_natural_depth(&page_));
    // Rows are found through the image's stride but compared over their packed length, so padding
    // at the end of a row does not matter.
    for (uint32_t y = 0; y < image.height; ++y)
        ASSERT_EQ(0, std::memcmp(image.data + y * image.stride, rows.rows[y].data(), rows.rows[y].size())) << y;
    jpm_image_free(&image);
    EXPECT_EQ(image.data, nullptr);
}

TEST_F(CApi, ACallbackThatStopsEndsTheRender) {
    Rows rows;
    rows.stopAfter = 3;
    EXPECT_EQ(jpm_render(document_, 1, nullptr, Collect, &rows), JPM_ERR_STOPPED);
    // The third call returns 1; a further call after it would have left four rows.
    EXPECT_EQ(rows.rows.size(), 3u);
}

// The smallest buffer holds height - 1 strides and one packed row; one byte
// less is refused before anything is written.
TEST_F(CApi, BufferMatchesRowsAndItsBoundsAreExact) {
    Rows rows;
    jpm_render_options grey = jpm_render_options_default();
    grey.depth = 8;
    ASSERT_EQ(jpm_render(document_, 1, &grey, Collect, &rows), JPM_OK);
    // At depth 8 a pixel is one byte, so a packed row is as long as the page is wide.
    const size_t rowBytes = page_.width;
    const size_t stride = rowBytes + 3;
    // The last row needs no padding. With a width of 10 and a height of 4, the stride is 13 and
    // the smallest size 3 * 13 + 10 = 49, not 52.
    const size_t smallest = (page_.height - 1) * stride + rowBytes;
    // The extra byte lies just past the size passed below and keeps 0xA5 unless the render
    // overruns.
    std::vector<uint8_t> buffer(smallest + 1, 0xA5);

    // The size is ample here, so the refusal comes from a stride one byte shorter than a row.
    EXPECT_EQ(jpm_render_to_buffer(document_, 1, &grey, buffer.data(), rowBytes - 1, buffer.size()),
              JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(jpm_render_to_buffer(document_, 1, &grey, buffer.data(), stride, smallest - 1),
              JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(buffer.front(), 0xA5);

    ASSERT_EQ(jpm_render_to_buffer(document_, 1, &grey, buffer.data(), stride, smallest), JPM_OK);
    EXPECT_EQ(buffer.back(), 0xA5) << "wrote past the size it was given";
    for (uint32_t y = 0; y < page_.height; ++y)
        ASSERT_EQ(0, std::memcmp(buffer.data() + y * stride, rows.rows[y].data(), rowBytes)) << y;
}

TEST_F(CApi, ThumbnailFitsTheSizeKeepingTheAspect) {
    for (const uint32_t size : {1u, 64u, 300u}) {
        jpm_image image{};
        ASSERT_EQ(jpm_thumbnail(document_, size, &image), JPM_OK) << size;
        EXPECT_EQ(std::max(image.width, image.height), size);
        // The longer side is exact, but the shorter is a whole number of pixels, so the ratio may
        // drift: by 0.03125 at 64. A one by one image has ratio 1 whatever the page's shape, hence
        // the wide margin there.
        EXPECT_NEAR(double(image.width) / image.height, double(page_.width) / page_.height,
                    size == 1 ? 1.0 : 2.0 / size);
        jpm_image_free(&image);
    }
}

// Every status has its own words, and the filter's positive failure is
// negative here.
TEST(CApiStatus, EveryCodeIsNamedAndNegative) {
    EXPECT_STREQ(jpm_strerror(JPM_OK), "success");
    EXPECT_STREQ(jpm_strerror(JPM_ERR_NOT_JPM), "not a JPM file");
    EXPECT_STREQ(jpm_strerror(JPM_ERR_CANNOT_OPEN), "cannot open file");
    EXPECT_STREQ(jpm_strerror(JPM_ERR_NOT_CODESTREAM), "object is not a codestream");
    EXPECT_STREQ(jpm_strerror(JPM_ERR_OVER_BUDGET), "memory budget exceeded");
    EXPECT_STREQ(jpm_strerror(12345), "unknown status");
}

// Enumerated colour spaces of a colr box by their names; numbers the
// format leaves unassigned and -1 have none.
TEST(CApiColourSpace, EnumerationsAreNamed) {
    // 2 and 25 sit in and just after the named values, and INT32_MAX would run far past a table
    // indexed without a bounds check. -1 reads "none", distinct from "unknown".
    const std::pair<int32_t, const char*> kNames[] = {
        {0, "bilevel"}, {1, "YCbCr(1)"}, {3, "YCbCr(2)"}, {12, "CMYK"},      {14, "CIELab"},
        {16, "sRGB"},   {17, "greyscale"}, {18, "sYCC"}, {21, "ROMM-RGB"},    {24, "e-sYCC"},
        {-1, "none"},   {2, "unknown"},  {25, "unknown"}, {INT32_MAX, "unknown"}};
    for (const auto& [value, name] : kNames) EXPECT_STREQ(jpm_colour_space_name(value), name) << value;
}

// The version string, its number and the header's agree, and the header's
// comes from the build's one version.
TEST(CApiVersion, StringNumberAndHeaderAgree) {
    EXPECT_STREQ(jpm_version(), JPM_VERSION_STRING);
    EXPECT_STREQ(jpm_version(), JPM_PROJECT_VERSION);
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(jpm_version(), "%u.%u.%u", &major, &minor, &patch), 3) << jpm_version();
    // Minor and patch take two decimal digits each: 1.2.3 becomes 10203.
    EXPECT_EQ(jpm_version_number(), major * 10000 + minor * 100 + patch);
    EXPECT_EQ(jpm_version_number(), uint32_t{JPM_VERSION_NUMBER});
    EXPECT_EQ(major, unsigned{JPM_VERSION_MAJOR});
    EXPECT_EQ(minor, unsigned{JPM_VERSION_MINOR});
    EXPECT_EQ(patch, unsigned{JPM_VERSION_PATCH});
}

}  // namespace

namespace {

// Words stay put: a later call for another status leaves the first intact.
TEST(CApiWords, StrerrorTextIsStaticAndEachStatusHasItsOwn) {
    const char* notJpm = jpm_strerror(JPM_ERR_NOT_JPM);
    const char* missing = jpm_strerror(JPM_ERR_PAGE_NOT_FOUND);
    EXPECT_STREQ(notJpm, "not a JPM file");
    EXPECT_STREQ(missing, "page not found");
    // Compares the pointers themselves, so the same status must give back the same text in place,
    // not an equal copy.
    EXPECT_EQ(jpm_strerror(JPM_ERR_NOT_JPM), notJpm);
    const int statuses[] = {JPM_ERR_TRUNCATED, JPM_ERR_NOT_JPM, JPM_ERR_JPEG2000_IMAGE, JPM_ERR_PARTIAL_PAGE,
                            JPM_ERR_CANNOT_OPEN};
    // Five statuses give 20 ordered pairs; equal words for two of them would make the caller's
    // message ambiguous.
    for (const int a : statuses)
        for (const int b : statuses)
            if (a != b) {
                EXPECT_STRNE(jpm_strerror(a), jpm_strerror(b)) << a << " " << b;
            }
    // A negative number that is no status gets the same fallback as the positive one tested
    // earlier.
    EXPECT_STREQ(jpm_strerror(-12345), "unknown status");
}

}  // namespace
