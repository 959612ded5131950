// SPDX-License-Identifier: MIT
// How the pages a run renders at once share the cores. The JPEG 2000
// decoder has one pool of threads for the process, on which every page's
// decodes run. The memory gate lets in only as many pages as fit its limit:
// a batch of scans holds four or five at a time however many jobs wait, and
// each page must then use the cores the others leave idle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <jpm/jpm.hpp>

namespace cli {

struct PageSharing {
    int decoderThreads = 1;       // the JPEG 2000 decoder's pool, one for the process
    uint32_t deflateThreads = 1;  // each page's PNG writer
    bool memoryBound = false;     // the gate, not the jobs, bounds the pages in flight
};

// For `workers` jobs on `cores` cores whose largest page is expected to
// take `largestPage` bytes of a gate of `limit` bytes.
PageSharing SharePages(uint64_t limit, uint64_t largestPage, size_t workers, int cores);

// The most any of `pages` is expected to take while rendered, from at most
// a few dozen of them spread over the run (SampledPages, ExpectedPageMemory).
uint64_t LargestPageMemory(jpm::Document& document, std::span<const uint32_t> pages);

}  // namespace cli
