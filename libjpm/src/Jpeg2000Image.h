// SPDX-License-Identifier: MIT
// Telling a JPEG 2000 image (JP2, JPX or a bare codestream) from a JPM
// document, for a message that says what the file is instead of "truncated".
#pragma once

#include "HostServices.h"

namespace libjpm {

inline constexpr const char* kJpeg2000NotJpm = "a JPEG 2000 image, not a JPM document";

// Reads the file's first boxes from its start; the position is left anywhere.
bool IsJpeg2000Image(HostFileHandle file);

}  // namespace libjpm
