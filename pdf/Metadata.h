// SPDX-License-Identifier: MIT
// Document metadata: the information dictionary, XMP, and for PDF/A-2b the
// sRGB output intent.
#pragma once

#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

namespace jpm::pdf {

// `carried`: XMP packets of the inputs, whose descriptions join the PDF's.
// Returns what of them was left out, and why.
std::vector<std::string> AddMetadata(QPDF& pdf, const std::string& producer, uint32_t pages, bool pdfa,
                                     const std::vector<std::string>& carried = {});

}  // namespace jpm::pdf
