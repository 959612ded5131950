// SPDX-License-Identifier: MIT
// Document metadata: the information dictionary, XMP, and for PDF/A-2b the
// sRGB output intent.
#pragma once

#include <qpdf/QPDF.hh>

#include <string>

namespace jpm::pdf {

void AddMetadata(QPDF& pdf, const std::string& producer, uint32_t pages, bool pdfa);

}  // namespace jpm::pdf
