// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "PageRange.h"

namespace {

using cli::ParsePageRange;
using cli::SelectPages;
using Pages = std::vector<uint32_t>;

// One selection from a document of the given page count: either the pages expected, or the page
// reported as missing.
struct SelectionCase {
    const char* text;
    uint32_t pageCount;
    std::optional<Pages> pages;  // none: a page is missing
    // Compared only when no pages are expected. For a closed range that runs past the end it is
    // the range's last page: 2-9 of 5 pages reports 9, not 6.
    uint32_t missing = 0;
};

class PageSelection : public testing::TestWithParam<SelectionCase> {};

// Parsing and selecting are separate steps: the text must parse before the page count matters, so
// even a range past the end has to get through the ASSERT.
TEST_P(PageSelection, SelectsThePagesNamed) {
    const SelectionCase& c = GetParam();
    const auto range = ParsePageRange(c.text);
    ASSERT_TRUE(range) << c.text;
    uint32_t missing = 0;
    const auto pages = SelectPages(*range, c.pageCount, missing);
    EXPECT_EQ(pages, c.pages) << c.text;
    if (!c.pages) {
        EXPECT_EQ(missing, c.missing) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, PageSelection,
    testing::Values(SelectionCase{"3", 5, Pages{3}}, SelectionCase{"2-5", 5, Pages{2, 3, 4, 5}},
                    SelectionCase{"7-", 9, Pages{7, 8, 9}}, SelectionCase{"5-", 5, Pages{5}},
                    SelectionCase{"1,3", 3, Pages{1, 3}}, SelectionCase{"all", 3, Pages{1, 2, 3}},
                    SelectionCase{"4-4", 4, Pages{4}},
                    // Order as given, repeats dropped.
                    SelectionCase{"3,1-2,2", 3, Pages{3, 1, 2}},
                    SelectionCase{"6", 5, std::nullopt, 6}, SelectionCase{"7-", 5, std::nullopt, 7},
                    SelectionCase{"2-9", 5, std::nullopt, 9},
                    SelectionCase{"1,8", 5, std::nullopt, 8}));

// These fail on the text alone, with no page count involved. 4294967296 is 2^32, one more than
// uint32_t holds, and must be refused rather than wrap to 0. Spaces and capitals are not forgiven.
TEST(PageRangeText, RefusesWhatIsNotARange) {
    for (const char* text : {"", "0", "-3", "3-2", "1,", ",1", "1-2-3", "a", "2 ", "1..3", "ALL",
                             "4294967296", "1,,2", "-"})
        EXPECT_FALSE(ParsePageRange(text)) << '"' << text << '"';
}

}  // namespace
