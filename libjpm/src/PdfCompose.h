// SPDX-License-Identifier: MIT
#pragma once

#include "pdf/Pdf.h"

namespace libjpm {

// Composes pages of JPM bytes as `jpm render` does, 24 bits a pixel.
jpm::pdf::ComposePage PdfComposer();

}  // namespace libjpm
