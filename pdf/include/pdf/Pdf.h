// SPDX-License-Identifier: MIT
// JPM pages as PDF pages that keep each object's coded data: JPEG 2000 as
// JPXDecode in a JP2 wrapper, MH/MR/MMR as CCITTFaxDecode, JPEG as
// DCTDecode, JBIG2 as JBIG2Decode; JBIG becomes CCITT G4; uncompressed 2-
// and 4-bit levels keep their depth through an indexed grey; objects a PDF
// reader would show otherwise than the page composition (grey levels
// stretched from a declared depth, other uncompressed data) are decoded and
// kept losslessly with Flate. Style 0 draws the image through its mask, styles 1 to 3 multiply,
// other styles are not drawn; the thumbnail becomes the page's /Thumb.
// Objects that share coded data share one image stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jpm::pdf {

// Rows [first, first + count) of a page of the file as composed at its own
// size, R, G, B; empty when it cannot be composed. Pages count from 1.
using ComposePage = std::function<std::vector<uint8_t>(const uint8_t* file, size_t size, uint32_t page,
                                                       uint32_t first, uint32_t count)>;

struct PdfOptions {
    bool pdfa = false;                // PDF/A-2b: XMP metadata and an sRGB output intent
    std::string producer = "jpm";
    // Where an image reaches beyond its mask no PDF construct draws what the
    // composition draws: that part is painted from the composed page. Without
    // it the part is left as the PDF draws it, with a warning.
    ComposePage compose;
    // The resolution of pages that declare none (0: 150 dpi).
    uint32_t dpi = 0;
};

struct PdfReport {
    uint32_t pages = 0;
    uint32_t images = 0;
    uint32_t transcoded = 0;            // objects decoded and kept with Flate or G4
    std::vector<std::string> warnings;  // objects left out, and why
};

// One JPM file in memory as a whole PDF. Throws std::runtime_error when the
// file holds no page that can be written.
std::string WriteToMemory(const uint8_t* data, size_t size, const PdfOptions& options, PdfReport* report = nullptr);
// One input held in memory, with the name its warnings give it.
struct NamedInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::string name;
};
// The pages of every input, in order, as one PDF.
std::string WriteToMemory(const std::vector<NamedInput>& inputs, const PdfOptions& options,
                          PdfReport* report = nullptr);
// The pages of every input file, in order, as one PDF.
std::string WriteToMemory(const std::vector<std::string>& inputs, const PdfOptions& options,
                          PdfReport* report = nullptr);
// Bytes written to `output` atomically: a temporary file beside it, renamed
// when complete. Throws std::runtime_error.
void WriteAtomically(const std::string& output, const std::string& bytes);
// The pages of every input, written to `output` atomically (a temporary file beside it,
// renamed when complete). Throws std::runtime_error.
void Write(const std::vector<std::string>& inputs, const std::string& output, const PdfOptions& options,
           PdfReport* report = nullptr);

}  // namespace jpm::pdf
