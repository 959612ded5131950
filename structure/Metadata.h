// SPDX-License-Identifier: MIT
#pragma once

#include <span>

#include "structure/Structure.h"

namespace jpm::structure::detail {

// Fills document.metadata from its boxes and pages.
void CollectMetadata(std::span<const uint8_t> file, Document& document);

}  // namespace jpm::structure::detail
