// SPDX-License-Identifier: MIT
#include "Identify.h"

#include <algorithm>
#include <array>

namespace toolkit::codecs {
namespace {

// Names a coding by comparing the first bytes of the data with four fixed signatures, no two of
// which can match the same data, so the order of the tests does not affect the result.
constexpr std::array<uint8_t, 4> kCodestreamStart{0xFF, 0x4F, 0xFF, 0x51};  // SOC, SIZ
constexpr std::array<uint8_t, 12> kJp2Signature{0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                                0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::array<uint8_t, 3> kJpegStart{0xFF, 0xD8, 0xFF};
constexpr std::array<uint8_t, 8> kJbig2FileHeader{0x97, 0x4A, 0x42, 0x32,
                                                  0x0D, 0x0A, 0x1A, 0x0A};

template <size_t N>
bool StartsWith(std::span<const uint8_t> data, const std::array<uint8_t, N>& prefix) {
    // The size test comes first so that the comparison cannot read past the end: the two bytes FF
    // D8 alone match nothing and come out as Unknown.
    return data.size() >= N && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

Coding IdentifyCoding(std::span<const uint8_t> data) {
    if (StartsWith(data, kCodestreamStart)) return Coding::Jpeg2000Codestream;
    if (StartsWith(data, kJp2Signature)) return Coding::Jp2File;
    if (StartsWith(data, kJpegStart)) return Coding::Jpeg;
    if (StartsWith(data, kJbig2FileHeader)) return Coding::Jbig2File;
    return Coding::Unknown;
}

}  // namespace toolkit::codecs
