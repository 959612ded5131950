// SPDX-License-Identifier: MIT
// Freed memory while many pages render at once. malloc keeps each thread's
// freed blocks for its next allocation, and raises the size it maps afresh
// as large blocks are freed: fifteen jobs and the decoders' threads each
// keep about the largest blocks they freed (a batch of 40 files peaked at
// 880 MiB where the same pages peaked at 520 MiB with blocks of a megabyte
// and more unmapped when freed; 580 MiB with those of 4 MiB and more).
#pragma once

namespace cli {

// From now on, blocks of a megabyte and more are mapped for each
// allocation and unmapped when freed, so that what the memory gate counts
// is what the process holds.
void ReturnLargeBlocksWhenFreed();

}  // namespace cli
