// SPDX-License-Identifier: MIT
// Freed memory while many pages render at once. malloc keeps each thread's
// freed blocks for its next allocation, and raises the size it maps afresh
// as large blocks are freed: fifteen jobs and the decoders' threads each
// keep about the largest blocks they freed. Measured on a batch of 40
// files, medians of five or six: peak 858 MiB left to malloc, 715-738 MiB
// with blocks of 4 MiB and more unmapped when freed (1.90 s), 751-762 MiB
// from 1 MiB (1.97 s: the more blocks are mapped afresh, the more pages
// fault in).
#pragma once

namespace cli {

// From now on, blocks of a few megabytes and more are mapped for each
// allocation and unmapped when freed, so that what the memory gate counts
// is what the process holds.
void ReturnLargeBlocksWhenFreed();

}  // namespace cli
