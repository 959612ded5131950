// SPDX-License-Identifier: MIT
// `jpm check`: every problem of every file, as lines or one JSON array;
// folders walked for their JPM files (-r: their subfolders too), with a
// report of one record per file and a summary for a batch.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <string>

#include "ArchiveOptions.h"
#include "CheckReport.h"
#include "Commands.h"
#include "Inputs.h"
#include "Report.h"
#include "jpm/jpm.hpp"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// Names only the parts a problem has: page 0, a negative index and an empty box name mean absent.
// Indexes start at 0, hence the >= 0 tests. Page 2, no layout object, object 0, box "jp2c" and
// offset 512 give: page 2, object 0, "jp2c" at offset 512.
std::string Place(const jpm_problem& problem) {
    std::string text;
    if (problem.page) text += "page " + std::to_string(problem.page) + ", ";
    if (problem.layout_object >= 0) text += "layout object " + std::to_string(problem.layout_object) + ", ";
    if (problem.object >= 0) text += "object " + std::to_string(problem.object) + ", ";
    if (*problem.box) text += "\"" + std::string(problem.box) + "\" ";
    return text + "at offset " + std::to_string(problem.offset);
}

// Both branches are spelled Json so that the conditional has one type; -1 becomes null while 0
// stays a real index.
Json OrNull(int32_t value) { return value < 0 ? Json(nullptr) : Json(value); }

// The keys of the checker's problems, as the manifest of `jpm extract` has them.
Json ProblemJson(const jpm_problem& problem) {
    return Json{{"message", problem.message},
                {"page", problem.page == 0 ? Json(nullptr) : Json(problem.page)},
                {"layout_object", OrNull(problem.layout_object)},
                {"object", OrNull(problem.object)},
                {"box", problem.box},
                {"offset", problem.offset},
                {"severity", problem.warning ? "warning" : "error"}};
}

std::string Dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// One file's result. Problems are written as they are read from the result,
// one line each, so a file of a million problems takes no JSON tree in memory.
CheckLine CheckOne(const std::string& file, bool json, bool first) {
    CheckLine line{file};
    const auto checked = jpm::Check(file);
    if (json) std::printf("%s  {\n    \"file\": %s,\n", first ? "" : ",\n", Dumped(file).c_str());
    if (!checked) {
        if (json) std::printf("    \"valid\": false,\n    \"error\": %s\n  }", Dumped(checked.error().message).c_str());
        else ReportError(file, checked.error());
        line.status = "failed";
        line.message = checked.error().message;
        return line;
    }
    const bool valid = checked->valid();
    line.status = valid ? "valid" : "not valid";
    line.pages = checked->pageCount();
    if (json) std::printf("    \"valid\": %s,\n    \"pages\": %u,\n    \"problems\": [", valid ? "true" : "false",
                          checked->pageCount());
    bool any = false;
    for (const jpm_problem& problem : checked->problems()) {
        if (json)
            std::printf("%s\n      %s", any ? "," : "", Dumped(ProblemJson(problem)).c_str());
        else
            std::printf("%s: %s: %s: %s\n", file.c_str(), problem.warning ? "warning" : "error",
                        Place(problem).c_str(), problem.message);
        any = true;
        ++(problem.warning ? line.warnings : line.errors);
        if (!problem.warning && line.message.empty()) line.message = Place(problem) + ": " + problem.message;
    }
    if (json) std::printf("%s]\n  }", any ? "\n    " : "");
    else std::printf("%s: %s\n", file.c_str(), valid ? "valid" : "not valid");
    return line;
}

void Count(CheckTotals& totals, const CheckLine& line) {
    ++totals.files;
    const std::string status = line.status;
    ++(status == "valid" ? totals.valid : status == "not valid" ? totals.notValid : totals.failed);
}

}  // namespace

int RunCheck(const CheckOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    std::string why;
    std::vector<SkippedFile> skipped;
    const auto inputs = CollectInputs(options.files, options.recursive, why, &skipped);
    if (!inputs) {
        ReportProblem("jpm check", why);
        return kExitFileFailed;
    }
    if (inputs->empty()) {
        ReportProblem("jpm check", "no JPM file found" + (skipped.empty() ? std::string{} :
                                                          " (" + std::to_string(skipped.size()) +
                                                              " other files skipped)"));
        return kExitFileFailed;
    }
    CheckReport report;
    if (!options.report.empty() && !report.Open(options.report, why)) {
        ReportProblem(options.report, why);
        return kExitCannotWrite;
    }
    bool reportFailed = false;
    const auto put = [&](const CheckLine& line) {
        if (report.active() && !report.Write(line)) reportFailed = true;
    };
    CheckTotals totals;
    for (const SkippedFile& file : skipped) {
        if (file.unreadable) {
            // It may be a JPM file, or a folder of them: the check is not whole.
            ReportProblem(file.name, file.reason);
            put(CheckLine{file.name, "failed", 0, 0, 0, file.reason});
            ++totals.unreadable;
        } else {
            put(CheckLine{file.name, "skipped", 0, 0, 0, "not taken: " + file.reason});
            ++totals.skippedFiles;
        }
    }
    if (options.json) std::printf("[\n");
    for (size_t k = 0; k < inputs->size(); ++k) {
        const CheckLine line = CheckOne((*inputs)[k].name, options.json, k == 0);
        Count(totals, line);
        put(line);
    }
    if (options.json) std::printf("\n]\n");
    int exitCode = totals.files == totals.valid && totals.unreadable == 0 ? kExitOk : kExitFileFailed;
    if (std::fflush(stdout) != 0) exitCode = kExitCannotWrite;
    totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (report.active() && (!report.Finish(totals) || reportFailed)) {
        ReportProblem(options.report, "cannot write the report");
        exitCode = kExitCannotWrite;
    }
    // A batch, or a run with a report, ends with a line that adds up.
    const bool batch = inputs->size() > 1 || !skipped.empty() || !options.report.empty() ||
                       std::ranges::any_of(options.files, [](const std::string& name) {
                           std::error_code ignored;
                           return std::filesystem::is_directory(name, ignored);
                       });
    if (batch) std::fprintf(stderr, "%s\n", CheckSummary(totals).c_str());
    return exitCode;
}

}  // namespace cli
