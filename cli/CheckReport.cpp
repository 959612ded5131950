// SPDX-License-Identifier: MIT
#include "CheckReport.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// RFC 4180: a field holding a comma, quote or line break is quoted, its
// quotes doubled.
std::string CsvField(const std::string& text) {
    // Text with none of these characters goes out as it is, so an empty message gives an empty
    // field without quotes.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    // For example a"b becomes "a""b".
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The -1 indent keeps a record on one line, as line breaks inside strings are escaped. The replace
// handler puts U+FFFD for bytes that are not UTF-8, which a file name may hold; the default
// handler would throw.
std::string JsonLine(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

}  // namespace

// Closes only a report that Finish has not closed, as Finish sets file_ to null.
CheckReport::~CheckReport() {
    if (file_) std::fclose(file_);
}

bool CheckReport::Open(const std::string& path, std::string& why) {
    // The size test comes first so that the pointer cannot start before the name. "out.CSV" gives
    // CSV; "csv", three characters long, gives JSON Lines.
    csv_ = path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".csv") == 0;
    file_ = std::fopen(path.c_str(), "we");
    if (!file_) {
        why = std::string("cannot write the report: ") + std::strerror(errno);
        return false;
    }
    return !csv_ || Put("file,status,pages,errors,warnings,message\r\n");
}

bool CheckReport::Put(const std::string& text) {
    if (!file_ || failed_) return false;
    // The flush makes a full disk show at the record that met it. Once set, failed_ stays set, and
    // later calls write nothing.
    failed_ = std::fputs(text.c_str(), file_) < 0 || std::fflush(file_) != 0;
    return !failed_;
}

// Only the file name and the message are free text, so only they go through CsvField.
bool CheckReport::Write(const CheckLine& line) {
    if (csv_)
        return Put(CsvField(line.file) + "," + line.status + "," + std::to_string(line.pages) + "," +
                   std::to_string(line.errors) + "," + std::to_string(line.warnings) + "," + CsvField(line.message) +
                   "\r\n");
    return Put(JsonLine(Json{{"file", line.file},
                             {"status", line.status},
                             {"pages", line.pages},
                             {"errors", line.errors},
                             {"warnings", line.warnings},
                             {"message", line.message}}));
}

// Needs an open report, as the file is closed without a test for null.
bool CheckReport::Finish(const CheckTotals& totals) {
    bool written = true;
    // Seconds are kept to the millisecond: 1.23456 becomes 1234.56, then 1235, then 1.235.
    if (!csv_)
        written = Put(JsonLine(Json{{"files", totals.files},
                                    {"valid", totals.valid},
                                    {"not_valid", totals.notValid},
                                    {"failed", totals.failed},
                                    {"skipped_files", totals.skippedFiles},
                                    {"unreadable", totals.unreadable},
                                    {"seconds", std::round(totals.seconds * 1000) / 1000}}));
    // Closing can fail too, so its result counts. The null that follows turns active() false and
    // keeps the destructor from closing twice.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    // With CSV nothing is written here, so failed_ is what brings up an earlier failed Write.
    return written && closed && !failed_;
}

std::string CheckSummary(const CheckTotals& totals) {
    std::string line = "jpm check: " + std::to_string(totals.files) + " files: " + std::to_string(totals.valid) +
                       " valid, " + std::to_string(totals.notValid) + " not valid, " + std::to_string(totals.failed) +
                       " failed";
    // The two optional parts appear only when their count is not zero.
    if (totals.skippedFiles) line += "; " + std::to_string(totals.skippedFiles) + " other files skipped";
    if (totals.unreadable) line += "; " + std::to_string(totals.unreadable) + " files or folders unreadable";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "; %.1f s", totals.seconds);
    return line + seconds;
}

}  // namespace cli
