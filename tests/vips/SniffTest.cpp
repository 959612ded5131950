// SPDX-License-Identifier: MIT
// Which leading bytes the module claims: the brand or a compatible brand
// inside the file-type box, nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include "Sniff.h"
}

namespace {

// Builds the opening bytes of a file in memory and checks whether jpm_sniff claims them. Start
// lays out a signature followed by a file-type box, and the table varies brands, box length,
// markers and total size to reach both answers.
std::vector<unsigned char> Start(const std::string& brand, const std::vector<std::string>& compatible,
                                 int lengthAdjust = 0) {
    std::vector<unsigned char> bytes = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    // A negative adjustment makes the box claim less than it holds: two compatible brands and -4
    // give 20, which leaves the second brand outside.
    const auto length = static_cast<uint32_t>(16 + 4 * compatible.size() + lengthAdjust);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(length >> shift));
    // The four zero bytes need the counted constructor, since a literal would end at its first
    // zero.
    for (const std::string& part : {std::string("ftyp"), brand, std::string(4, '\0')})
        bytes.insert(bytes.end(), part.begin(), part.end());
    for (const auto& entry : compatible) bytes.insert(bytes.end(), entry.begin(), entry.end());
    return bytes;
}

std::vector<unsigned char> Cut(std::vector<unsigned char> bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    bool claimed;
};

TEST(Sniff, ClaimsOnlyWhatNamesJpm) {
    auto noSignature = Start("jpm ", {});
    // Offset 4 lies in the signature's type; offset 16 below is the first letter of "ftyp".
    noSignature[4] = 'x';
    auto noFileType = Start("jpm ", {});
    noFileType[16] = 'x';
    const Case cases[] = {
        {"brand", Start("jpm ", {}), true},
        {"compatible only", Start("jpx ", {"jp2 ", "jpm "}), true},
        {"plain JP2", Start("jp2 ", {"jp2 "}), false},
        {"compatible past the box's end", Start("jpx ", {"jp2 ", "jpm "}, -4), false},
        {"box length too small", Start("jpx ", {"jpm "}, -8), false},
        {"no signature", noSignature, false},
        {"no file-type box", noFileType, false},
        {"cut before the brand", Cut(Start("jpm ", {}), 22), false},
    };
    for (const auto& c : cases) EXPECT_EQ(jpm_sniff(c.bytes.data(), c.bytes.size()) != 0, c.claimed) << c.name;
    // A null pointer is refused even with a non-zero length.
    EXPECT_EQ(jpm_sniff(nullptr, 100), 0);
}

}  // namespace
