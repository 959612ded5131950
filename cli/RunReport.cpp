// SPDX-License-Identifier: MIT
#include "RunReport.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// Tenths of a millisecond for a page, thousandths of a second for the run.
double Rounded(double value, double places) { return std::round(value * places) / places; }

std::string Line(const Json& value) {
    // An indent of -1 keeps the object on one line, as JSON Lines needs. File names may hold bytes
    // that are not UTF-8; the replace handler substitutes them where the default one would throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

RunReport::~RunReport() {
    if (file_) std::fclose(file_);
}

bool RunReport::Open(const std::string& path, std::string& why) {
    // "w" empties an existing report; "e" sets close-on-exec, so a program started by this process
    // does not inherit the file.
    file_ = std::fopen(path.c_str(), "we");
    if (!file_) why = std::string("cannot write the report: ") + std::strerror(errno);
    return file_ != nullptr;
}

bool RunReport::Put(const std::string& text) {
    if (!file_) return false;
    // Flushing here also brings out write errors, such as a full disk, that buffering would hide
    // until later.
    return std::fputs(text.c_str(), file_) >= 0 && std::fflush(file_) == 0;
}

bool RunReport::Write(const PageLine& line) {
    Json object{{"file", line.file}};
    // Missing values are written as null, so every page line has the same keys.
    object["page"] = line.page ? Json(*line.page) : Json(nullptr);
    object["output"] = line.output ? Json(*line.output) : Json(nullptr);
    object["status"] = line.status;
    object["message"] = line.message;
    object["milliseconds"] = Rounded(line.milliseconds, 10);
    return Put(Line(object));
}

bool RunReport::Finish(const RunTotals& totals) {
    const Json summary{{"files", totals.files},   {"pages", totals.pages},   {"done", totals.done},
                       {"skipped", totals.skipped}, {"partial", totals.partial}, {"failed", totals.failed},
                       {"failed_files", totals.failedFiles}, {"skipped_files", totals.skippedFiles},
                       {"unreadable", totals.unreadable},
                       {"seconds", Rounded(totals.seconds, 1000)}};
    const bool written = Put(Line(summary));
    // The file must be open here. It is closed even after a failed write, and clearing `file_`
    // keeps the destructor from closing it again.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return written && closed;
}

}  // namespace cli
