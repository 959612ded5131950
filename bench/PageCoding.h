// SPDX-License-Identifier: MIT
// The coded layers of a benchmark page, shared by the codec benchmarks and
// the document generator so both measure the same codestreams.
#pragma once

#include <cstdint>
#include <vector>

#include "PageArt.h"

namespace bench {

struct CodedPage {
    Image background;                    // at a third of the page's resolution
    Image foreground;                    // at a quarter
    Bilevel mask;                        // full resolution
    std::vector<uint8_t> backgroundJ2k;  // lossy JPEG 2000 codestreams
    std::vector<uint8_t> foregroundJ2k;
    std::vector<uint8_t> maskMmr;        // T.6
};

// The A4 page at 300 dpi drawn and coded; seed varies the content.
CodedPage CodeA4Page(uint32_t seed);

}  // namespace bench
