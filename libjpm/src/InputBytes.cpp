// SPDX-License-Identifier: MIT
#include "InputBytes.h"

#include <string>

namespace libjpm {

// Memory input is viewed in place, so the caller's bytes must outlive the result. Otherwise view_
// points into copy_: moving the vector keeps that buffer, but a copied InputBytes would still view
// the original's.
Result<InputBytes> InputBytes::Of(jpm_document& document) {
    InputBytes input;
    if (document.memory.data()) {
        input.view_ = document.memory;
        return input;
    }
    if (!document.source) return Error{kBadArgument, "the document's input is not at hand"};
    const int64_t size = document.source->Size();
    if (size < 0) return Error{JPM_ERR_FILE_IO, "the input's length cannot be known"};
    // Tested before the resize, so an oversized input costs no allocation; a size equal to the
    // budget passes.
    if (static_cast<uint64_t>(size) > toolkit::GetLimits().maxMemory)
        return Error{JPM_ERR_NO_MEMORY, "the input (" + std::to_string(size) +
                                            " bytes) is larger than the document's memory budget"};
    input.copy_.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < input.copy_.size()) {
        // A read may give fewer bytes than asked, so the loop continues from done.
        const int64_t got = document.source->ReadAt(done, input.copy_.data() + done, input.copy_.size() - done);
        if (got <= 0) return Error{JPM_ERR_FILE_IO, "the input cannot be read again"};
        done += static_cast<size_t>(got);
    }
    input.view_ = input.copy_;
    return input;
}

}  // namespace libjpm
