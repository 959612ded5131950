// SPDX-License-Identifier: MIT
// `jpm render --report FILE`: JSON Lines, one object per page as its
// outcome is known, flushed at once so an interrupted run keeps its lines,
// and a summary object at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace cli {

struct PageLine {
    std::string file;
    std::optional<uint32_t> page;  // none: the file failed as a whole
    std::optional<std::string> output;
    const char* status = "done";   // "done", "skipped", "partial" or "failed"
    std::string message;
    double milliseconds = 0;
};

struct RunTotals {
    size_t files = 0;
    size_t pages = 0;
    size_t done = 0;
    size_t skipped = 0;
    size_t partial = 0;  // pages drawn without some of their objects
    size_t failed = 0;  // failed pages
    size_t skippedFiles = 0;  // files in walked folders that are not JPM
    size_t unreadable = 0;    // files and folders in walked folders that could not be read
    size_t failedFiles = 0;   // files that failed as a whole, or hold fewer pages than they declare
    double seconds = 0;
};

class RunReport {
public:
    RunReport() = default;
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;
    ~RunReport();
    // False, with `why`, when the file cannot be created.
    bool Open(const std::string& path, std::string& why);
    bool active() const { return file_ != nullptr; }
    // False once writing has failed.
    bool Write(const PageLine& line);
    bool Finish(const RunTotals& totals);

private:
    bool Put(const std::string& text);
    std::FILE* file_ = nullptr;
};

}  // namespace cli
