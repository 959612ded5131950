// SPDX-License-Identifier: MIT
// What keeps a named file from being read as JPM, in the one wording every
// entry taking a file name gives: missing, a folder, unreadable, not JPM, a
// JPEG 2000 image, cut short before its file-type box.
#pragma once

#include <optional>

#include "Library.h"

namespace libjpm {

// Nothing when the file opens and starts as a JPM file does.
std::optional<Error> InputProblem(const char* path);

}  // namespace libjpm
