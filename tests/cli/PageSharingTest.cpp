// SPDX-License-Identifier: MIT
// How pages in flight share the cores: the decoders' one pool takes every
// core unless the jobs alone fill the cores, when each job decodes on its
// own thread; while the memory gate lets in fewer pages than there are jobs,
// each page's writer takes the cores of the pages that do not fit, else its
// job's share.
#include <gtest/gtest.h>

#include <cstdint>

#include "PageSharing.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

struct SharingCase {
    const char* what;
    uint64_t limit;
    uint64_t largestPage;
    size_t workers;
    int cores;
    bool memoryBound;
    int decoderThreads;
    uint32_t deflateThreads;
};

TEST(SharePages, ByTheMemoryGateAndTheJobs) {
    const SharingCase cases[] = {
        {"a batch of scans: five fit", 1000 * kMiB, 173 * kMiB, 15, 15, true, 15, 3},
        {"six fit of eight jobs", 1000 * kMiB, 160 * kMiB, 8, 16, true, 16, 2},
        {"exactly as many fit as jobs", 1000 * kMiB, 200 * kMiB, 5, 15, false, 15, 3},
        {"seven jobs: two cores each", 1000 * kMiB, 54 * kMiB, 7, 15, false, 15, 2},
        {"ten A4 pages on ten jobs", 1000 * kMiB, 54 * kMiB, 10, 15, false, 1, 1},
        {"one job takes every core", 1000 * kMiB, 173 * kMiB, 1, 15, false, 15, 15},
        {"a page larger than the gate", 100 * kMiB, 173 * kMiB, 4, 8, true, 8, 8},
        {"no page's size known", 1000 * kMiB, 0, 15, 15, false, 1, 1},
        {"more jobs than cores", 1000 * kMiB, 1 * kMiB, 30, 15, false, 1, 1},
        {"no core counted", 1000 * kMiB, 173 * kMiB, 15, 0, true, 1, 1},
    };
    for (const SharingCase& c : cases) {
        const cli::PageSharing sharing = cli::SharePages(c.limit, c.largestPage, c.workers, c.cores);
        EXPECT_EQ(sharing.memoryBound, c.memoryBound) << c.what;
        EXPECT_EQ(sharing.decoderThreads, c.decoderThreads) << c.what;
        EXPECT_EQ(sharing.deflateThreads, c.deflateThreads) << c.what;
    }
}

}  // namespace
