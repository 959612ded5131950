// SPDX-License-Identifier: MIT
// A JPEG 2000 decode leaves its working memory free but resident, spread
// over the decoder's threads' heaps. Handing it back to the system costs
// page-table updates on every core, so it is done once a page, after its
// first such decode (not on the process's first page); while several
// threads render pages, a thread leaves it out when another has done it
// since its own last page began.
#pragma once

#include <cstdint>

namespace toolkit::detail {

// A page bitmap was set up on this thread (HostBitmapAllocate).
void NotePageBegun();
// After a decode: gives free memory back if it is this page's first.
void TrimAfterDecode();
// Trims made so far, by every thread.
uint64_t TrimsSoFar();
// After the decoder of an image of `workingBytes` samples has finished and
// before the image is copied out: gives free memory back when the decode
// was large, so its freed working memory is not resident beside the copy,
// unless another thread has trimmed since `trimsBefore` (TrimsSoFar when
// the decode began). Counts as the page's trim.
void TrimAfterLargeDecode(uint64_t workingBytes, uint64_t trimsBefore);
// While it lives, decodes on this thread leave trimming to the thread that
// takes their images.
class TrimsSkipped {
public:
    TrimsSkipped();
    ~TrimsSkipped();
    TrimsSkipped(const TrimsSkipped&) = delete;
    TrimsSkipped& operator=(const TrimsSkipped&) = delete;

private:
    bool before_;
};

}  // namespace toolkit::detail
