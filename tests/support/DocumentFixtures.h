// SPDX-License-Identifier: MIT
// JPM documents for the structure and PDF tests: every coding and style, made with
// the test writer, and the helpers the tests share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "JpmWriter.h"

namespace documentfixtures {

struct PageExpectation {
    std::vector<std::string> encodings;  // pdfimages -list "enc" column, in order
    double minimumPsnr = 35;  // in poppler
    bool enlargedMask = false;  // a bilevel mask enlarged: lower bars for every renderer
    double dpi = 150;        // across
    double dpiDown = 0;      // 0: as across
};

struct Fixture {
    testsupport::DocumentSpec spec;  // what the file was built from
    testsupport::JpmFile file;
    std::vector<PageExpectation> pages;
};

// Five pages: every coding, styles 0 to 3 and one not drawn, a thumbnail,
// a black background, stencil and soft masks, a declared resolution.
Fixture EveryCoding();

// Five pages of what a PDF operator alone cannot draw or easily gets
// wrong: a 204 x 98 dpi fax page, uncompressed colour and levels, images
// reaching beyond their masks on a black page, coded data shared by
// several objects, and masks of every bilevel coding; with XML and UUID
// boxes.
Fixture EdgeCases();
// The XMP packet of EdgeCases()' file: a title in a namespace declared on
// rdf:RDF, a creation date the PDF's own metadata replaces, and a property
// of a schema PDF/A does not predefine.
std::string EdgeCasesXmp();

// One page box of `layouts` small grey layout objects (each its own
// coded data), listed `listings` times by the page table.
testsupport::JpmFile RepeatedPageBox(size_t layouts, size_t listings);

// A JBIG2 file of one page holding one generic region coded with MMR.
std::vector<uint8_t> Jbig2File(const std::vector<uint8_t>& bits, uint32_t width, uint32_t height);

std::filesystem::path MakeScratch(const char* stem);

struct Outcome {
    int exitCode = -1;
    std::string out;
};
// Runs a shell command line, standard output captured, standard error dropped.
Outcome Shell(const std::string& command);
bool HaveTool(const std::string& name);

}  // namespace documentfixtures
