// SPDX-License-Identifier: MIT
#include "PageSharing.h"

#include <algorithm>

#include "JobCount.h"
#include "MemoryGate.h"

namespace cli {

PageSharing SharePages(uint64_t limit, uint64_t largestPage, size_t workers, int cores) {
    cores = std::max(cores, 1);
    workers = std::max<size_t>(workers, 1);
    const uint64_t fitting = largestPage == 0 ? workers : std::max<uint64_t>(1, limit / largestPage);
    PageSharing sharing;
    sharing.memoryBound = fitting < workers;
    if (sharing.memoryBound) {
        // The decoder's pool is the process's: every page's decode queues on
        // it. Smaller than the cores, a scan's decode holds it while the
        // small pages' decodes wait behind it (two or four threads measured
        // slower than one per page); as large as the cores, it keeps the
        // cores busy while few pages fit.
        sharing.decoderThreads = cores;
        sharing.deflateThreads = static_cast<uint32_t>(std::max<uint64_t>(1, cores / fitting));
        return sharing;
    }
    // The pool decodes every page's images, not the job's own thread: sized
    // to each job's share of the cores it decodes all pages on that many
    // (four scans on 15 cores: 5.7 s with 3 threads, 3.0 s with 15). A pool
    // of one has each job decode on its own thread, best once the jobs fill
    // the cores (ten A4 pages on ten jobs: 0.28 s, against 0.33 s with 15).
    const int share = std::max(1, cores / static_cast<int>(std::min<size_t>(workers, cores)));
    sharing.decoderThreads = share >= 2 ? cores : 1;
    sharing.deflateThreads = static_cast<uint32_t>(share);
    return sharing;
}

uint64_t LargestPageMemory(jpm::Document& document, std::span<const uint32_t> pages) {
    uint64_t largest = 0;
    for (const uint32_t page : SampledPages(pages)) largest = std::max(largest, ExpectedPageMemory(document, page));
    return largest;
}

}  // namespace cli
