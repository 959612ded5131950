// SPDX-License-Identifier: MIT
// Validation for ingest: the structure the reader found, then every
// object's data decoded at its declared size and depth.
#pragma once

#include <span>

#include "structure/Structure.h"

namespace jpm::structure {

// Reads the file and checks it; the problems of both are in the result.
Document Check(std::span<const uint8_t> file, const Limits& limits = {});

}  // namespace jpm::structure
