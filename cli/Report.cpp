// SPDX-License-Identifier: MIT
#include "Report.h"

#include <cstdio>
#include <string>

namespace cli {

jpm::Error PageNotFound(uint32_t page, uint32_t pageCount) {
    // Only a count of exactly 1 takes the singular, so an empty file reads "0 pages".
    return jpm::Error{JPM_ERR_PAGE_NOT_FOUND, "page " + std::to_string(page) + " not found; the file has " +
                                              std::to_string(pageCount) +
                                              (pageCount == 1 ? " page" : " pages")};
}

// One fprintf per line, so lines from parallel jobs never interleave.
void ReportError(std::string_view subject, const jpm::Error& error) {
    // The whole line is put together first so that a single call writes it; the status appears as
    // its number.
    const std::string line = "jpm: " + std::string(subject) + ": " + error.message + " [" +
                             std::to_string(error.status) + "]\n";
    std::fputs(line.c_str(), stderr);
}

void ReportProblem(std::string_view subject, std::string_view text) {
    // Unlike ReportError, this takes plain text and prints no status, which suits problems that
    // have no jpm::Error behind them.
    const std::string line = "jpm: " + std::string(subject) + ": " + std::string(text) + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace cli
