// SPDX-License-Identifier: MIT
// `jpm check --report FILE`: one record per file, as JSON Lines (a summary
// object last) or, for a name ending in .csv, CSV with a header row.
// Written and flushed as each file is checked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

struct CheckLine {
    std::string file;
    const char* status = "valid";  // "valid", "not valid", "failed" or "skipped"
    uint32_t pages = 0;
    size_t errors = 0;
    size_t warnings = 0;
    std::string message;  // the first error, or why the file failed or was skipped
};

struct CheckTotals {
    size_t files = 0;  // checked, valid or not or failed
    size_t valid = 0;
    size_t notValid = 0;
    size_t failed = 0;
    size_t skippedFiles = 0;
    size_t unreadable = 0;  // files and folders in walked folders that could not be read
    double seconds = 0;
};

class CheckReport {
public:
    CheckReport() = default;
    CheckReport(const CheckReport&) = delete;
    CheckReport& operator=(const CheckReport&) = delete;
    ~CheckReport();
    // False, with `why`, when the file cannot be created.
    bool Open(const std::string& path, std::string& why);
    bool active() const { return file_ != nullptr; }
    bool Write(const CheckLine& line);
    // The summary (JSON Lines only), then the file is closed; false when
    // anything could not be written.
    bool Finish(const CheckTotals& totals);

private:
    bool Put(const std::string& text);
    std::FILE* file_ = nullptr;
    bool csv_ = false;
    bool failed_ = false;
};

// The stderr line every batch check ends with; it adds up.
std::string CheckSummary(const CheckTotals& totals);

}  // namespace cli
