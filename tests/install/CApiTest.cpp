// The C interface of toolkit/jpm.h on the bundled sample: statuses for bad
// calls, page selection, stopping, and the caller-buffer bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/jpm.h"

namespace {

struct Rows {
    std::vector<std::vector<uint8_t>> rows;
    uint32_t width = 0;
    uint32_t bits = 0;
    int stopAfter = -1;
};

int Collect(void* user, const jpm_row* row) {
    auto& rows = *static_cast<Rows*>(user);
    if (row->index != rows.rows.size()) return 1;
    rows.width = row->width;
    rows.bits = row->bits_per_pixel;
    rows.rows.emplace_back(row->pixels, row->pixels + (row->width * row->bits_per_pixel + 7) / 8);
    return static_cast<int>(rows.rows.size()) == rows.stopAfter;
}

class CApi : public ::testing::Test {
protected:
    void SetUp() override {
        const jpm_error opened = jpm_open(JPM_SAMPLE, &document_);
        ASSERT_EQ(opened.status, JPM_OK) << opened.message;
        ASSERT_EQ(jpm_page_info(document_, 1, &page_).status, JPM_OK);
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
    };
    const Case cases[] = {
        {nullptr, true, JPM_BAD_ARGUMENT},
        {JPM_SAMPLE, false, JPM_BAD_ARGUMENT},
        {"/nonexistent/file.jpm", true, -14},
        {JPM_NOT_JPM, true, -9},
    };
    for (const auto& c : cases) {
        jpm_document* document = reinterpret_cast<jpm_document*>(&document);
        const jpm_error error = jpm_open(c.path, c.withOut ? &document : nullptr);
        EXPECT_EQ(error.status, c.status) << (c.path ? c.path : "null");
        EXPECT_GT(std::strlen(error.message), 0u);
        if (c.withOut) {
            EXPECT_EQ(document, nullptr);
        }
    }
}

TEST_F(CApi, PagesAreCountedFromOneAndOutOfRangeIsNotFound) {
    uint32_t count = 0;
    ASSERT_EQ(jpm_page_count(document_, &count).status, JPM_OK);
    EXPECT_EQ(count, page_.page_count);
    jpm_page info{};
    ASSERT_EQ(jpm_page_info(document_, count, &info).status, JPM_OK);
    EXPECT_EQ(info.page, count);
    for (const uint32_t missing : {0u, count + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(jpm_page_info(document_, missing, &info).status, JPM_PAGE_NOT_FOUND) << missing;
        Rows rows;
        EXPECT_EQ(jpm_render(document_, missing, 0, Collect, &rows).status, JPM_PAGE_NOT_FOUND);
        EXPECT_TRUE(rows.rows.empty());
    }
}

TEST_F(CApi, BadArgumentsAreRefused) {
    Rows rows;
    uint8_t byte = 0;
    EXPECT_EQ(jpm_page_count(nullptr, nullptr).status, JPM_BAD_ARGUMENT);
    EXPECT_EQ(jpm_page_info(document_, 1, nullptr).status, JPM_BAD_ARGUMENT);
    EXPECT_EQ(jpm_render(document_, 1, 0, nullptr, nullptr).status, JPM_BAD_ARGUMENT);
    for (const uint32_t depth : {2u, 4u, 16u, 32u})
        EXPECT_EQ(jpm_render(document_, 1, depth, Collect, &rows).status, JPM_BAD_ARGUMENT) << depth;
    EXPECT_EQ(jpm_render_to_buffer(document_, 1, 0, nullptr, 1, 1).status, JPM_BAD_ARGUMENT);
    EXPECT_EQ(jpm_render_to_buffer(document_, 1, 0, &byte, 1, 1).status, JPM_BAD_ARGUMENT);
    EXPECT_EQ(jpm_thumbnail(document_, 0, Collect, &rows).status, JPM_BAD_ARGUMENT);
    EXPECT_TRUE(rows.rows.empty());
}

TEST_F(CApi, RenderDeliversEveryRowInOrderAtNativeSize) {
    Rows rows;
    ASSERT_EQ(jpm_render(document_, 1, 0, Collect, &rows).status, JPM_OK);
    EXPECT_EQ(rows.rows.size(), page_.height);
    EXPECT_EQ(rows.width, page_.width);
    EXPECT_EQ(rows.bits, jpm_natural_depth(&page_));
}

TEST_F(CApi, ACallbackThatStopsEndsTheRender) {
    Rows rows;
    rows.stopAfter = 3;
    EXPECT_EQ(jpm_render(document_, 1, 0, Collect, &rows).status, JPM_STOPPED);
    EXPECT_EQ(rows.rows.size(), 3u);
}

// The smallest buffer holds height - 1 strides and one packed row; one byte
// less is refused before anything is written.
TEST_F(CApi, BufferMatchesRowsAndItsBoundsAreExact) {
    Rows rows;
    ASSERT_EQ(jpm_render(document_, 1, 8, Collect, &rows).status, JPM_OK);
    const size_t rowBytes = page_.width;
    const size_t stride = rowBytes + 3;
    const size_t smallest = (page_.height - 1) * stride + rowBytes;
    std::vector<uint8_t> buffer(smallest + 1, 0xA5);

    EXPECT_EQ(jpm_render_to_buffer(document_, 1, 8, buffer.data(), rowBytes - 1, buffer.size()).status,
              JPM_BAD_ARGUMENT);
    EXPECT_EQ(jpm_render_to_buffer(document_, 1, 8, buffer.data(), stride, smallest - 1).status,
              JPM_BAD_ARGUMENT);
    EXPECT_EQ(buffer.front(), 0xA5);

    ASSERT_EQ(jpm_render_to_buffer(document_, 1, 8, buffer.data(), stride, smallest).status, JPM_OK);
    EXPECT_EQ(buffer.back(), 0xA5) << "wrote past the size it was given";
    for (uint32_t y = 0; y < page_.height; ++y)
        ASSERT_EQ(0, std::memcmp(buffer.data() + y * stride, rows.rows[y].data(), rowBytes)) << y;
}

TEST_F(CApi, ThumbnailFitsTheSizeKeepingTheAspect) {
    for (const uint32_t size : {1u, 64u, 300u}) {
        Rows rows;
        ASSERT_EQ(jpm_thumbnail(document_, size, Collect, &rows).status, JPM_OK) << size;
        const auto height = static_cast<uint32_t>(rows.rows.size());
        EXPECT_EQ(std::max(rows.width, height), size);
        EXPECT_NEAR(double(rows.width) / height, double(page_.width) / page_.height,
                    size == 1 ? 1.0 : 2.0 / size);
    }
}

}  // namespace
