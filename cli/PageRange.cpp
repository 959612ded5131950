// SPDX-License-Identifier: MIT
#include "PageRange.h"

#include <charconv>
#include <set>

namespace cli {
namespace {

// Turns a page selection's text into spans, and later the spans into a list of pages.
// ParsePageRange cuts the text at commas, ParseSpan splits a piece at its first dash and ParsePage
// reads one number; a piece that fails rejects the whole text. SelectPages then settles open spans
// and checks bounds, as only it is given the page count.
std::optional<uint32_t> ParsePage(std::string_view text) {
    uint32_t page = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
    if (error != std::errc{} || end != text.data() + text.size() || page == 0) return std::nullopt;
    return page;
}

std::optional<PageSpan> ParseSpan(std::string_view text) {
    // Only the first dash splits: "1-2-3" leaves "2-3" as the last page, which ParsePage refuses,
    // and "-5" fails on its empty first page.
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        const auto page = ParsePage(text);
        if (!page) return std::nullopt;
        return PageSpan{*page, *page};
    }
    const auto first = ParsePage(text.substr(0, dash));
    if (!first) return std::nullopt;
    const std::string_view rest = text.substr(dash + 1);
    if (rest.empty()) return PageSpan{*first, std::nullopt};
    const auto last = ParsePage(rest);
    if (!last || *last < *first) return std::nullopt;
    return PageSpan{*first, *last};
}

}  // namespace

std::optional<PageRange> ParsePageRange(std::string_view text) {
    if (text == "all") return PageRange{};
    PageRange range;
    while (true) {
        const size_t comma = text.find(',');
        const auto span = ParseSpan(text.substr(0, comma));
        if (!span) return std::nullopt;
        range.spans.push_back(*span);
        // Tested after parsing, so the piece behind a trailing comma is parsed too: "1," fails on
        // its empty second piece.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return range;
}

std::optional<std::vector<uint32_t>> SelectPages(const PageRange& range, uint32_t pageCount,
                                                 uint32_t& missing) {
    std::vector<uint32_t> pages;
    if (range.spans.empty()) {
        for (uint32_t page = 1; page <= pageCount; ++page) pages.push_back(page);
        return pages;
    }
    std::set<uint32_t> seen;
    for (const PageSpan& span : range.spans) {
        const uint32_t last = span.last.value_or(pageCount);
        // "7-" on a five-page file names page 7, which is missing.
        if (span.first > pageCount || last > pageCount) {
            // With five pages, "7-" gets last = 5, so the first page is reported; "4-9" reports 9.
            missing = span.first > pageCount ? span.first : last;
            return std::nullopt;
        }
        // "2-4,3,1" gives 2, 3, 4, 1: a repeat keeps its first place.
        for (uint32_t page = span.first; page <= last; ++page)
            if (seen.insert(page).second) pages.push_back(page);
    }
    return pages;
}

}  // namespace cli
