// A JPEG 2000 decode leaves its working memory free but resident, spread
// over the decoder's threads' heaps; handing it back to the system costs
// page-table updates on every core, so it is done once per page: after the
// page's first such decode, before the page-sized resizes that follow.
#pragma once

namespace toolkit::detail {

// A page bitmap was set up on this thread (HostBitmapAllocate).
void NotePageBegun();
// After a decode: gives free memory back if it is this page's first.
void TrimAfterFirstDecodeOfPage();

}  // namespace toolkit::detail
