// The C++ interface against the real filter and toolkit: rows as delivered,
// the sink stopping or throwing, stamps, the one page rule, and nothing held
// afterwards on any path, a failing allocation or read anywhere included.
#include <gtest/gtest.h>

#include <cstdlib>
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

std::vector<uint8_t> GreySamples(int width, int height) {
    std::vector<uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) samples.push_back(uint8_t(x * 7 + y * 13));
    return samples;
}

ts::LayoutObjectSpec GreyLayout(int width, int height, uint16_t id) {
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{uint32_t(width), uint32_t(height), 1, 7, 7};
    object.colour = ts::ColourSpecSpec{1, 17, {}};
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(GreySamples(width, height)), width, height, 1, 8);
    return {.id = id, .width = uint32_t(width), .height = uint32_t(height), .style = 1, .objects = {object}};
}

// Page 1 has a thumbnail, page 2 none.
class DocumentTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ts::DocumentSpec spec;
        ts::PageSpec first{.width = 16, .height = 12, .type = 3,
                           .layoutObjects = {GreyLayout(4, 3, 0), GreyLayout(16, 12, 1)}};
        ts::PageSpec second{.width = 9, .height = 5, .layoutObjects = {GreyLayout(9, 5, 1)}};
        spec.pages = {first, second};
        std::string name = (fs::temp_directory_path() / "jpm-document-XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
        directory_ = name;
        ts::WriteFile(Path(), ts::BuildJpm(spec).bytes);
    }
    static void TearDownTestSuite() { fs::remove_all(directory_); }
    static fs::path Path() { return directory_ / "two.jpm"; }

    void TearDown() override {
        toolkit::ClearFaultPlan();
        EXPECT_TRUE(toolkit::HeldBlocks().empty()) << toolkit::DescribeHeld();
        EXPECT_EQ(toolkit::HeldBitmapBytes(), 0u) << toolkit::DescribeHeld();
        EXPECT_EQ(toolkit::OpenFileCount(), 0u);
    }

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
            for (uint32_t x = 0; x < row.width; ++x) sum += uint64_t(row.bytes[x]) * (row.index + 1);
            return true;
        });
        if (status) *status = result;
        return {sum, rows};
    }

    static inline fs::path directory_;
};

TEST_F(DocumentTest, InfoSelectsThePage) {
    jpm::Document document = Open();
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

// A page beyond the count is not found from every call, never brought into
// range.
TEST_F(DocumentTest, APageBeyondTheCountIsNotFound) {
    jpm::Document document = Open();
    for (const uint32_t missing : {0u, 3u, 99u, 0xFFFFFFFFu}) {
        const auto info = document.Info(missing);
        ASSERT_FALSE(info) << missing;
        EXPECT_EQ(info.error().status, JPM_ERR_PAGE_NOT_FOUND);
        EXPECT_EQ(info.error().message, "page not found");
        bool called = false;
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

TEST_F(DocumentTest, RendersEveryRowInOrder) {
    jpm::Document document = Open();
    jpm::Status status = jpm::Done{};
    const auto [sum, rows] = RenderPage(document, 1, &status);
    ASSERT_TRUE(status) << status.error().message;
    std::vector<int32_t> expected(12);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(rows, expected);
    uint64_t expectedSum = 0;
    const auto samples = GreySamples(16, 12);
    for (size_t k = 0; k < samples.size(); ++k) expectedSum += uint64_t(samples[k]) * (k / 16 + 1);
    EXPECT_EQ(sum, expectedSum);
}

TEST_F(DocumentTest, ASinkThatStopsOrThrowsEndsTheDelivery) {
    jpm::Document document = Open();
    int calls = 0;
    const jpm::Status stopped = document.Render(1, [&](const jpm::Row& row) {
        ++calls;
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
        std::vector<std::jthread> threads;
        for (size_t k = 0; k < sums.size(); ++k)
            threads.emplace_back([&sums, k] {
                jpm::Document document = Open();
                for (int repeat = 0; repeat < 5; ++repeat) sums[k] = RenderPage(document, 1).first;
            });
    }
    for (const uint64_t sum : sums) EXPECT_EQ(sum, expected);
}

// Every allocation, read and open in turn fails once; each run gives a
// status and leaves nothing behind (checked in TearDown and here).
TEST_F(DocumentTest, EveryFailurePathReleasesWhatItTook) {
    for (const auto kind : {toolkit::FaultKind::Allocation, toolkit::FaultKind::Read,
                            toolkit::FaultKind::Open, toolkit::FaultKind::BitmapOp,
                            toolkit::FaultKind::Decode, toolkit::FaultKind::Load}) {
        uint64_t failuresMade = 0;
        for (uint64_t nth = 1; nth < 400; ++nth) {
            toolkit::SetFaultPlan({kind, nth});
            {
                auto document = jpm::Document::Open(Path().string());
                if (document) {
                    jpm::Status rendered = jpm::Done{};
                    RenderPage(*document, 1, &rendered);
                    (void)document->Info(2);
                    (void)document->Stamp(1);
                }
            }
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
