// SPDX-License-Identifier: MIT
// Whether an output that exists is a whole image of its format, so that
// `--skip-existing` may take it as done: an empty file, a file cut short or
// one of another kind is written again.
#pragma once

#include <string>

#include "writers/ImageWriter.h"

namespace cli {

// Reads the file's head (and a PNG's end): a PNG with its signature, header
// chunk first and end chunk last; a TIFF whose first directory lies within
// the file; a PNM whose raster the file holds whole.
bool IsWholeOutput(const std::string& path, ImageFormat format);

}  // namespace cli
