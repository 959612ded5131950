// SPDX-License-Identifier: MIT
// A raster written as JPEG, PNG, TIFF or WebP, in memory.
#pragma once

#include <optional>
#include <string>

#include "Raster.h"
#include "Request.h"

namespace serve {

// The encoded bytes; nothing when the encoder failed.
std::optional<std::string> Encode(const Raster& raster, Format format);

}  // namespace serve
