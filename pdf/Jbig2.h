// SPDX-License-Identifier: MIT
// A JBIG2 file split into what PDF's JBIG2Decode takes: the segments of
// page 1 and the global segments (page association 0), without the file
// header and the end-of-page and end-of-file segments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "structure/Model.h"

namespace jpm::pdf {

struct Jbig2Streams {
    std::string page;
    std::string globals;
};

// Empty when the data is not a sequential one-page JBIG2 file whose
// segments all declare their length.
std::optional<Jbig2Streams> SplitJbig2(structure::Bytes data);

}  // namespace jpm::pdf
