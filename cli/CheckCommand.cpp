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

Json CheckOne(const std::string& file, bool json, bool& valid) {
    Json result{{"file", file}};
    const auto checked = jpm::Check(file);
    if (!checked) {
        valid = false;
        if (!json) ReportError(file, checked.error());
        result["valid"] = false;
        result["error"] = checked.error().message;
        return result;
    }
    valid = checked->valid();
    Json problems = Json::array();
    for (const jpm_problem& problem : checked->problems()) {
        problems.push_back(ProblemJson(problem));
        if (!json)
            std::printf("%s: %s: %s: %s\n", file.c_str(), problem.warning ? "warning" : "error",
                        Place(problem).c_str(), problem.message);
    }
    if (!json) std::printf("%s: %s\n", file.c_str(), valid ? "valid" : "not valid");
    result["valid"] = valid;
    result["pages"] = checked->pageCount();
    result["problems"] = problems;
    return result;
}

}  // namespace

int RunCheck(const CheckOptions& options) {
    bool allValid = true;
    Json all = Json::array();
    for (const std::string& file : options.files) {
        bool valid = false;
        all.push_back(CheckOne(file, options.json, valid));
        allValid &= valid;
    }
    if (options.json) std::printf("%s\n", all.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    if (std::fflush(stdout) != 0) return kExitCannotWrite;
    return allValid ? kExitOk : kExitFileFailed;
}

}  // namespace cli
