// SPDX-License-Identifier: MIT
#include "Jp2.h"

namespace jpm::pdf {
namespace {

// Builds a JP2 file in memory by appending boxes, each a 32-bit big-endian length, a four-letter
// type and the content. Put32 writes the numbers, and Box counts its own 8 header bytes in the
// length, so the 14 bytes of "ihdr" make a box of 22.
void Put32(std::string& out, uint64_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(uint8_t(value >> shift));
}

std::string Box(const char* type, const std::string& content) {
    std::string box;
    Put32(box, 8 + content.size());
    box += type;
    return box + content;
}

}  // namespace

std::string WrapAsJp2(structure::Bytes codestream, const structure::CodedHeader& header) {
    const uint16_t components = header.components.value_or(1);
    std::string ihdr;
    Put32(ihdr, header.height.value_or(0));
    Put32(ihdr, header.width.value_or(0));
    ihdr += char(uint8_t(components >> 8));
    ihdr += char(uint8_t(components));
    // Depth is stored less one, so 8 bits are written as 7.
    ihdr += char(uint8_t(header.precision.value_or(8) - 1));
    ihdr += "\x07";            // JPEG 2000 coding
    ihdr += std::string(2, '\0');  // colour space known, no intellectual property
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    std::string colr("\x01\x00\x00", 3);  // enumerated, no precedence or approximation
    Put32(colr, components == 3 ? 16 : 17);

    std::string file("\0\0\0\x0CjP  \x0D\x0A\x87\x0A", 12);
    file += Box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12));
    file += Box("jp2h", Box("ihdr", ihdr) + Box("colr", colr));
    // The last box is written straight into the file, with the same length rule as Box.
    Put32(file, 8 + codestream.size);
    file += "jp2c";
    file.append(reinterpret_cast<const char*>(codestream.data), codestream.size);
    return file;
}

}  // namespace jpm::pdf
