// SPDX-License-Identifier: MIT
// Pages rendered at once share the cores: each operation of a page splits
// its rows into at most twice its share of bands, rounded up, and a page
// alone takes one band per core again once the others end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "Cores.h"
#include "WorkPool.h"
#include "toolkit/Toolkit.h"

namespace {

using toolkit::detail::BandsFor;

// Work large enough for a band per core whatever the machine.
constexpr uint64_t kLargeBytes = uint64_t{1} << 34;
constexpr int32_t kManyRows = 1 << 20;

int32_t ShareOf(int32_t cores, int32_t pages) { return std::min(cores, (2 * cores + pages - 1) / pages); }

TEST(WorkPool, PagesRenderedAtOnceShareTheCores) {
    const auto cores = static_cast<int32_t>(toolkit::detail::UsableCores());
    EXPECT_EQ(BandsFor(kLargeBytes, kManyRows), cores);
    for (const int32_t pages : {1, 2, 3, 10, 40}) {
        std::vector<std::unique_ptr<toolkit::PageRendering>> rendering;
        for (int32_t k = 0; k < pages; ++k) rendering.push_back(std::make_unique<toolkit::PageRendering>());
        EXPECT_EQ(BandsFor(kLargeBytes, kManyRows), ShareOf(cores, pages)) << pages << " pages on " << cores << " cores";
        // Small work still takes fewer bands than the share, and rows bound it too.
        EXPECT_EQ(BandsFor(1, kManyRows), 1);
        EXPECT_EQ(BandsFor(kLargeBytes, 1), 1);
    }
    EXPECT_EQ(BandsFor(kLargeBytes, kManyRows), cores);
}

TEST(WorkPool, EveryBandRunsOnceWhilePagesShareTheCores) {
    std::vector<std::unique_ptr<toolkit::PageRendering>> rendering;
    for (int k = 0; k < 10; ++k) rendering.push_back(std::make_unique<toolkit::PageRendering>());
    std::vector<std::atomic<int>> runs(64);
    toolkit::detail::ForEachBand(static_cast<int32_t>(runs.size()), [&](int32_t band) { runs[band]++; });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
}

}  // namespace
