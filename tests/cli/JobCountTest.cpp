// SPDX-License-Identifier: MIT
// The default job count: tiny pages get two jobs, not one per core, large
// pages one per core; never more jobs than pages or cores, never none.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "JobCount.h"

namespace {

struct JobsCase {
    uint64_t bytesPerPage;
    uint64_t pages;
    int cores;
    int jobs;
};

TEST(DefaultJobs, FromThePagesSizeAndTheCores) {
    constexpr uint64_t kKiB = 1024;
    const JobsCase cases[] = {
        {1, 8000, 15, 2},                 // 1 x 1 pages: two jobs, not fifteen
        {64 * 64, 2000, 15, 2},
        {256 * 256, 2000, 15, 4},
        {100 * kKiB, 2000, 15, 6},
        {1024 * 1024, 2000, 15, 15},      // large pages: one job per core
        {26'099'520, 10, 15, 10},         // an A4 colour page: no more jobs than pages
        {26'099'520, 10, 2, 2},
        {1, 8000, 2, 2},
        {1, 8000, 1, 1},                  // one core: one job even for tiny pages
        {1, 1, 15, 1},
        {26'099'520, 1, 15, 1},
        {0, 0, 15, 1},                    // nothing to render: still one job
        {1024 * 1024, 10, 0, 1},          // no core counted: one job
    };
    for (const JobsCase& c : cases) {
        EXPECT_EQ(cli::DefaultJobs(c.bytesPerPage * c.pages, c.pages, c.cores), c.jobs)
            << c.bytesPerPage << " bytes a page, " << c.pages << " pages, " << c.cores << " cores";
    }
}

// The estimates read a few dozen pages: every page of a short run, and of a
// long one pages spread from its first to near its last, each once.
TEST(SampledPages, AllOfAFewAndASpreadOfMany) {
    const std::vector<uint32_t> few = {4, 9, 2};
    EXPECT_EQ(cli::SampledPages(few), few);
    EXPECT_TRUE(cli::SampledPages({}).empty());

    std::vector<uint32_t> many(8000);
    std::iota(many.begin(), many.end(), 1u);
    const std::vector<uint32_t> sampled = cli::SampledPages(many);
    ASSERT_EQ(sampled.size(), 32u);
    EXPECT_EQ(sampled.front(), 1u);
    EXPECT_EQ(sampled[1], 251u);  // 8000 / 32 pages apart
    EXPECT_EQ(sampled.back(), 7751u);
    for (size_t k = 1; k < sampled.size(); ++k) EXPECT_EQ(sampled[k] - sampled[k - 1], 250u) << k;
}

TEST(DefaultJobs, BytesNearTheTopOfTheRangeDoNotWrap) {
    EXPECT_EQ(cli::DefaultJobs(UINT64_MAX, 3, 15), 3);
    EXPECT_EQ(cli::DefaultJobs(UINT64_MAX, 1, 15), 1);
}

}  // namespace
