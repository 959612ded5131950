// SPDX-License-Identifier: MIT
// The whole input of an open document, for the calls that read it as bytes
// (check, extract, PDF): the caller's memory where it lies, else a copy
// read through the document's source, held to the document's memory budget.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Handle.h"

namespace libjpm {

class InputBytes {
public:
    // Reads under the settings bound to this thread (the document's).
    static Result<InputBytes> Of(jpm_document& document);

    std::span<const uint8_t> bytes() const { return view_; }

private:
    std::span<const uint8_t> view_;
    std::vector<uint8_t> copy_;
};

}  // namespace libjpm
