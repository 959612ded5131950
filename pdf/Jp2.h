// SPDX-License-Identifier: MIT
// A JPEG 2000 codestream as a JP2 file around it, for readers that take
// JPXDecode data only in that form.
#pragma once

#include <cstdint>
#include <string>

#include "structure/Model.h"

namespace jpm::pdf {

// Signature, "ftyp", "jp2h" ("ihdr" from the codestream's own header and an
// enumerated "colr": sRGB for three components, greyscale for one), then
// the codestream unchanged in "jp2c". The header must give size,
// components and precision.
std::string WrapAsJp2(structure::Bytes codestream, const structure::CodedHeader& header);

}  // namespace jpm::pdf
