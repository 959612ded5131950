// SPDX-License-Identifier: MIT
// The descriptions of a JPM file's own XMP packet, for the PDF's metadata.
#pragma once

#include <string>
#include <vector>

namespace jpm::pdf {

struct CarriedXmp {
    std::string descriptions;        // rdf:Description elements, ready to go inside rdf:RDF
    std::vector<std::string> leftOut;  // namespaces of descriptions left out, and why
};

// The rdf:Description elements inside the packet's rdf:RDF, each given the
// namespace declarations of the elements around it, without the properties
// the PDF's metadata sets itself (producer, tool, dates, format, page count,
// PDF/A identification). For PDF/A only descriptions whose namespaces are
// among the schemas PDF/A predefines are carried: any other needs an
// extension schema. Nothing when the text holds no rdf:RDF.
CarriedXmp CarriedDescriptions(const std::string& packet, bool pdfa);

}  // namespace jpm::pdf
