// SPDX-License-Identifier: MIT
// `jpm check`: every problem of every file, as lines or one JSON array.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "ArchiveOptions.h"
#include "Commands.h"
#include "Report.h"
#include "jpm/jpm.hpp"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

std::string Place(const jpm_problem& problem) {
    std::string text;
    if (problem.page) text += "page " + std::to_string(problem.page) + ", ";
    if (problem.layout_object >= 0) text += "layout object " + std::to_string(problem.layout_object) + ", ";
    if (problem.object >= 0) text += "object " + std::to_string(problem.object) + ", ";
    if (*problem.box) text += "\"" + std::string(problem.box) + "\" ";
    return text + "at offset " + std::to_string(problem.offset);
}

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
bool CheckOne(const std::string& file, bool json, bool first) {
    const auto checked = jpm::Check(file);
    if (json) std::printf("%s  {\n    \"file\": %s,\n", first ? "" : ",\n", Dumped(file).c_str());
    if (!checked) {
        if (json) std::printf("    \"valid\": false,\n    \"error\": %s\n  }", Dumped(checked.error().message).c_str());
        else ReportError(file, checked.error());
        return false;
    }
    const bool valid = checked->valid();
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
    }
    if (json) std::printf("%s]\n  }", any ? "\n    " : "");
    else std::printf("%s: %s\n", file.c_str(), valid ? "valid" : "not valid");
    return valid;
}

}  // namespace

int RunCheck(const CheckOptions& options) {
    bool allValid = true;
    if (options.json) std::printf("[\n");
    for (size_t k = 0; k < options.files.size(); ++k) allValid &= CheckOne(options.files[k], options.json, k == 0);
    if (options.json) std::printf("\n]\n");
    if (std::fflush(stdout) != 0) return kExitCannotWrite;
    return allValid ? kExitOk : kExitFileFailed;
}

}  // namespace cli
