// SPDX-License-Identifier: MIT
#include "Jbig2.h"

#include <array>
#include <cstring>

namespace jpm::pdf {
namespace {

// Walks the segments of a sequential JBIG2 file and sorts them, headers included, into the two
// strings a PDF needs. SplitJbig2 reads each header field by field, checking the bytes left as it
// goes, and gives up on the first thing that does not fit. Big reads the big-endian numbers and
// checks no bounds itself, so each call relies on a check made before it.
constexpr std::array<uint8_t, 8> kFileId{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kEndOfPage = 49, kEndOfFile = 51;

uint64_t Big(const uint8_t* data, size_t at, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value = value << 8 | data[at + i];
    return value;
}

}  // namespace

std::optional<Jbig2Streams> SplitJbig2(structure::Bytes bytes) {
    const uint8_t* data = bytes.data;
    const size_t size = bytes.size;
    if (size < 9 || std::memcmp(data, kFileId.data(), kFileId.size()) != 0) return std::nullopt;
    const uint8_t flags = data[8];
    if ((flags & 1) == 0) return std::nullopt;  // random-access organisation
    // A set bit 2 says the page count is unknown and its 4 bytes are absent, so segments start at
    // 9 instead of 13.
    size_t at = (flags & 2) ? 9 : 13;
    Jbig2Streams streams;
    while (at < size) {
        const size_t start = at;
        if (size - at < 6) return std::nullopt;
        const uint32_t number = uint32_t(Big(data, at, 4));
        const uint8_t segmentFlags = data[at + 4];
        at += 5;
        // The top three bits hold a small count; 7 marks the long form, with a 29-bit count and a
        // bit array after it. For 8 references that array takes (8 + 8) / 8 = 2 bytes.
        uint64_t referred = data[at] >> 5;
        if (referred == 7) {
            if (size - at < 4) return std::nullopt;
            referred = Big(data, at, 4) & 0x1FFFFFFF;
            at += 4 + (referred + 8) / 8;
        } else {
            at += 1;
        }
        // The width of a reference depends on this segment's own number: 1 byte up to 256, 2 bytes
        // from 257.
        const size_t referenceSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
        const size_t pageSize = (segmentFlags & 0x40) ? 4 : 1;
        // The long form can push `at` past the end, hence the min; dividing the space left avoids
        // a product that could overflow.
        if (referred > size || (size - std::min(at, size)) / referenceSize < referred)
            return std::nullopt;
        at += size_t(referred) * referenceSize;
        if (at > size || size - at < pageSize + 4) return std::nullopt;
        const uint64_t page = Big(data, at, pageSize);
        at += pageSize;
        const uint64_t length = Big(data, at, 4);
        at += 4;
        // All ones stands for an unknown length, which leaves no way to find the next segment.
        if (length == 0xFFFFFFFF || length > size - at) return std::nullopt;
        at += size_t(length);
        const uint8_t type = segmentFlags & 0x3F;
        if (type == kEndOfFile || type == kEndOfPage) continue;
        const std::string segment(reinterpret_cast<const char*>(data) + start, at - start);
        if (page == 0)
            streams.globals += segment;
        else if (page == 1)
            streams.page += segment;
        else
            return std::nullopt;
    }
    if (streams.page.empty()) return std::nullopt;
    return streams;
}

}  // namespace jpm::pdf
