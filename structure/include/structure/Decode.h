// An object's coded data decoded through the toolkit's decoders, the way
// the page composition decodes it, and what the codestream itself says.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "structure/Structure.h"

namespace jpm::structure {

struct DecodedImage {
    int32_t status = 0;            // the toolkit's status; 1 is success
    std::string error;             // words for a failure
    uint32_t width = 0, height = 0;
    uint32_t bitsPerPixel = 0;     // 1 (a set bit is black), 8 or 24 (R, G, B)
    std::vector<uint8_t> pixels;   // packed rows: (width x bitsPerPixel + 7) / 8 bytes each
    size_t RowBytes() const { return (size_t(width) * bitsPerPixel + 7) / 8; }
    bool ok() const { return status == 1; }
};

// Decodes at the declared size and depth; grey levels of a declared depth
// below the decoded one are stretched as the composition stretches them.
DecodedImage Decode(std::span<const uint8_t> file, const Object& object);

// Size, components and precision from the coded data's own header, where
// the coding has one (JPEG 2000, JPEG, JBIG); empty fields are unknown.
struct CodedHeader {
    std::optional<uint32_t> width, height;
    std::optional<uint16_t> components;
    std::optional<uint8_t> precision;  // bits of the first component
};
CodedHeader ReadCodedHeader(Coding coding, std::span<const uint8_t> data);

}  // namespace jpm::structure
