// SPDX-License-Identifier: MIT
// The descriptions of a JPM file's own XMP packet, for the PDF's metadata.
#pragma once

#include <string>

namespace jpm::pdf {

// The rdf:Description elements inside the packet's rdf:RDF, without the
// properties the PDF's metadata sets itself (producer, tool, dates, format,
// page count, PDF/A identification). Empty when the text holds no rdf:RDF.
std::string CarriedDescriptions(const std::string& packet);

}  // namespace jpm::pdf
