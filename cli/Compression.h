// SPDX-License-Identifier: MIT
// What --compression takes: a deflate level for PNG and TIFF, or for TIFF
// the coding by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "writers/ImageWriter.h"

namespace cli {

// "0" to "9", or none, lzw, deflate, g4 (any case). Nothing for other text.
std::optional<WriterOptions> ParseCompression(std::string_view text);

// Whether the format takes it: names are for TIFF only. `why` says not.
bool FormatTakes(ImageFormat format, const WriterOptions& options, std::string& why);

}  // namespace cli
