// SPDX-License-Identifier: MIT
// An object's coded data decoded through the toolkit's decoders, the way
// the page composition decodes it, and what the codestream itself says.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "structure/Structure.h"

namespace jpm::structure {

// Decodes at the declared size and depth; grey levels of a declared depth
// below the decoded one are stretched as the composition stretches them.
DecodedImage Decode(std::span<const uint8_t> file, const Object& object);

// What the coded data says of its own size, components and precision.
CodedHeader ReadCodedHeader(Coding coding, std::span<const uint8_t> data);

}  // namespace jpm::structure
