// SPDX-License-Identifier: MIT
// How many pages a render runs at once when --jobs leaves it to the run:
// from the bytes its pages make, not only from the cores. Tiny pages cost
// less to render than to name, create and rename their files, which the
// kernel does one at a time per folder; a job per core then only queues
// on that lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <jpm/jpm.hpp>
#include "PageWriting.h"

namespace cli {

// At most a few dozen of `pages`, spread evenly over them from the first:
// what a run's estimates read instead of every page.
std::vector<uint32_t> SampledPages(std::span<const uint32_t> pages);

// The bytes the pages make at `size`, or at their own size when that is
// larger (their objects decode at it), estimated from at most a few dozen
// pages spread over them: a run of 8,000 tiny pages plans as quickly as
// one of ten. Pages whose size cannot be read count nothing.
uint64_t EstimatedPageBytes(jpm::Document& document, std::span<const uint32_t> pages, const OutputSize& size);

// Jobs for `pages` pages making `bytes` together on `cores` cores: one per
// core once a page is large enough to keep its job busy, at least two while
// there are two pages and two cores, since one file's writing then overlaps
// the next page's rendering.
int DefaultJobs(uint64_t bytes, uint64_t pages, int cores);

}  // namespace cli
