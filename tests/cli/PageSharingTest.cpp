// SPDX-License-Identifier: MIT
// How pages in flight share the cores: while the memory gate lets in fewer
// pages than there are jobs, the decoders' pool takes every core and each
// page's writer the cores of the pages that do not fit; otherwise each job
// decodes and deflates on its share.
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
        {"exactly as many fit as jobs", 1000 * kMiB, 200 * kMiB, 5, 15, false, 3, 3},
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
