// SPDX-License-Identifier: MIT
// What coded data says about itself: the JPEG 2000 "SIZ" marker, the JPEG
// frame header, the JBIG bi-level image header.
#include "structure/Decode.h"

#include "BoxTree.h"

namespace jpm::structure {
namespace {

using detail::Big;

// Finds the size, component count and bit depth that coded data states in its own header, without
// decoding it. ReadCodedHeader picks the parser by coding, and for JPEG 2000 first takes the
// codestream out of a JP2 file if there is one. Data that is too short or of another form ends a
// parser early with fields left at their defaults, so callers have to test each value.
CodedHeader FromCodestream(std::span<const uint8_t> data) {
    CodedHeader header;
    if (data.size() < 4 || Big(data, 0, 4) != 0xFF4FFF51) return header;
    const auto siz = data.subspan(4);
    if (siz.size() < 41) return header;
    const uint64_t xsiz = Big(siz, 4, 4), ysiz = Big(siz, 8, 4), xo = Big(siz, 12, 4), yo = Big(siz, 16, 4);
    if (xsiz > xo) header.width = uint32_t(xsiz - xo);
    if (ysiz > yo) header.height = uint32_t(ysiz - yo);
    header.components = uint16_t(Big(siz, 36, 2));
    // The low seven bits hold the depth less one: 0x87 gives 8. This is the first component's
    // depth and stands for the others.
    header.precision = uint8_t((siz[38] & 0x7F) + 1);
    return header;
}

// The codestream of a JP2 file: the content of its first "jp2c" box.
std::span<const uint8_t> CodestreamOfJp2(std::span<const uint8_t> data) {
    size_t at = 0;
    // No box may reach past the end, so at stays within the data and the subtraction cannot wrap.
    while (data.size() - at >= 8) {
        uint64_t length = Big(data, at, 4);
        if (length == 0) length = data.size() - at;
        // A length under 8 would not cover the box's own header, and 0 was turned into "up to the
        // end" above.
        if (length < 8 || length > data.size() - at) return {};
        if (Big(data, at + 4, 4) == 0x6A703263) return data.subspan(at + 8, size_t(length) - 8);
        at += size_t(length);
    }
    return {};
}

CodedHeader FromJpeg(std::span<const uint8_t> data) {
    CodedHeader header;
    size_t at = 2;
    while (at + 4 <= data.size()) {
        if (data[at] != 0xFF) return header;
        const uint8_t marker = data[at + 1];
        // Extra 0xFF bytes may fill the space before a marker; they are stepped over one at a
        // time.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const size_t length = size_t(Big(data, at + 2, 2));
        // C4, C8 and CC lie in the range but start no frame.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && at + 10 <= data.size()) {
            header.precision = data[at + 4];
            header.height = uint32_t(Big(data, at + 5, 2));
            header.width = uint32_t(Big(data, at + 7, 2));
            header.components = data[at + 9];
            return header;
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 of length 16
        // ends at 20.
        at += 2 + length;
    }
    return header;
}

CodedHeader FromJbig(std::span<const uint8_t> data) {
    CodedHeader header;
    if (data.size() < 20) return header;
    header.components = 1;
    header.precision = data[2];
    header.width = uint32_t(Big(data, 4, 4));
    header.height = uint32_t(Big(data, 8, 4));
    return header;
}

}  // namespace

CodedHeader ReadCodedHeader(Coding coding, std::span<const uint8_t> data) {
    switch (coding) {
        case Coding::Jpeg2000:
            if (data.size() >= 12 && Big(data, 4, 4) == 0x6A502020) return FromCodestream(CodestreamOfJp2(data));
            return FromCodestream(data);
        case Coding::Jpeg: return FromJpeg(data);
        case Coding::Jbig: return FromJbig(data);
        default: return {};
    }
}

}  // namespace jpm::structure
