// SPDX-License-Identifier: MIT
// Freed memory while many pages render at once. malloc keeps each thread's
// freed blocks for its next allocation, and raises the size it maps afresh
// as large blocks are freed: fifteen jobs each keep about their largest
// page's memory (a batch of 40 files peaked at 880 MiB where the same pages
// peaked at 520 MiB with large blocks unmapped when freed).
#pragma once

namespace cli {

// From now on, blocks of a few megabytes and more are mapped for each
// allocation and unmapped when freed, so that what the memory gate counts
// is what the process holds.
void ReturnLargeBlocksWhenFreed();

}  // namespace cli
