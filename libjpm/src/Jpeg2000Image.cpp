// SPDX-License-Identifier: MIT
#include "Jpeg2000Image.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace libjpm {
namespace {

constexpr std::array<uint8_t, 12> kSignatureBox{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::array<uint8_t, 4> kCodestreamStart{0xFF, 0x4F, 0xFF, 0x51};
// Enough for the signature and a file-type box with a long compatibility list.
constexpr size_t kHeadBytes = 256;

uint32_t Big32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

bool IsBrand(const uint8_t* at, const char* brand) { return std::memcmp(at, brand, 4) == 0; }

}  // namespace

bool IsJpeg2000Image(HostFileHandle file) {
    std::array<uint8_t, kHeadBytes> head{};
    if (HostFileSeek(file, 0, 0, 0) != 0) return false;
    const int64_t got = HostFileRead(file, head.data(), head.size());
    // Tested before the boxes because a bare codestream has none and four bytes settle it. A
    // negative count from a failed read fails this test and the next.
    if (got >= 4 && std::memcmp(head.data(), kCodestreamStart.data(), 4) == 0) return true;
    // 28 bytes are the signature (12), the box header (8), the brand and the minor version (4
    // each), so the fixed offsets below lie within what was read.
    if (got < 28 || std::memcmp(head.data(), kSignatureBox.data(), kSignatureBox.size()) != 0) return false;
    if (!IsBrand(&head[16], "ftyp")) return false;
    // A box length of 20 ends at 32, giving one compatible brand at 28; a length of 0 ends at 12,
    // so the loop is skipped.
    const size_t boxEnd = std::min<size_t>(12 + size_t(Big32(&head[12])), size_t(got));
    // Brand, minor version, then the compatibility list; "jpm " anywhere makes it ours.
    bool jpeg2000 = IsBrand(&head[20], "jp2 ") || IsBrand(&head[20], "jpx ");
    if (IsBrand(&head[20], "jpm ")) return false;
    for (size_t at = 28; at + 4 <= boxEnd; at += 4) {
        if (IsBrand(&head[at], "jpm ")) return false;
        // No early return here, since a later entry may still be "jpm ".
        jpeg2000 = jpeg2000 || IsBrand(&head[at], "jp2 ") || IsBrand(&head[at], "jpx ");
    }
    return jpeg2000;
}

}  // namespace libjpm
