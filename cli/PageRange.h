// SPDX-License-Identifier: MIT
// Page selections as the command takes them: "3", "2-5", "7-", "1,3-4", "all".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cli {

struct PageSpan {
    uint32_t first = 1;
    std::optional<uint32_t> last;  // none: to the last page
};

struct PageRange {
    std::vector<PageSpan> spans;  // empty: every page
};

// Pages count from 1; a span may not run backwards. Nothing for bad text.
std::optional<PageRange> ParsePageRange(std::string_view text);

// The pages selected, in the order given and without repeats. Fails
// (nothing) when a page beyond pageCount is named; `missing` gets it.
std::optional<std::vector<uint32_t>> SelectPages(const PageRange& range, uint32_t pageCount,
                                                 uint32_t& missing);

}  // namespace cli
