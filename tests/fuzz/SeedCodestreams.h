// SPDX-License-Identifier: MIT
// Small coded images for the seed corpora, one per coding the toolkit reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace seeds {

struct Coded {
    uint32_t width = 0, height = 0;
    uint16_t components = 1;
    uint8_t bitsPerComponent = 8;  // the depth, not the stored byte
    uint8_t compressionType = 0;   // as in "ihdr": 0 raw, 1-3 fax, 4 JBIG, 5 JPEG, 7 JPEG 2000
    std::vector<uint8_t> data;
};

struct Set {
    std::map<std::string, Coded> objects;  // every coding available
    Coded mask;       // bilevel
    Coded image;      // colour or grey
    Coded thumbnail;  // something the file loader identifies by its bytes
};

Set Make();

using Named = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
// Decoder target inputs: [coding][depth][width, 16 bits][height, 16 bits] data.
Named DecoderInputs(const Set& set);
// Bitmap target inputs: call sequences in the target's encoding.
Named BitmapSequences();

}  // namespace seeds
