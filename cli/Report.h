// SPDX-License-Identifier: MIT
// Exit codes and the one-line failure messages of the command.
#pragma once

#include <cstdint>
#include <string_view>

#include <jpm/jpm.hpp>

namespace cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitFileFailed = 1,   // a file or page could not be read
    kExitUsage = 2,
    kExitCannotWrite = 3,  // an output could not be written
};

// "page N not found; the file has M pages", with the filter's status.
jpm::Error PageNotFound(uint32_t page, uint32_t pageCount);

// "jpm: FILE: words [status]" on standard error.
void ReportError(std::string_view subject, const jpm::Error& error);
// "jpm: SUBJECT: text" on standard error.
void ReportProblem(std::string_view subject, std::string_view text);

}  // namespace cli
