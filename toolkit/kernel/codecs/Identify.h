// SPDX-License-Identifier: MIT
// Tells codings apart by their first bytes.
#pragma once

#include <cstdint>
#include <span>

namespace toolkit::codecs {

enum class Coding { Unknown, Jpeg2000Codestream, Jp2File, Jpeg, Jbig2File };

Coding IdentifyCoding(std::span<const uint8_t> data);

}  // namespace toolkit::codecs
