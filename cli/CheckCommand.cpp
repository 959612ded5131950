// `jpm check`: every problem of every file, as lines or one JSON array.
#include <cstdio>
#include <string>

#include "ArchiveOptions.h"
#include "Commands.h"
#include "Report.h"
#include "structure/Check.h"
#include "structure/Json.h"
#include "structure/MappedFile.h"

namespace cli {
namespace {

using jpm::structure::Json;

std::string Place(const jpm::structure::Problem& problem) {
    std::string text;
    if (problem.page) text += "page " + std::to_string(problem.page) + ", ";
    if (problem.layoutObject >= 0) text += "layout object " + std::to_string(problem.layoutObject) + ", ";
    if (problem.object >= 0) text += "object " + std::to_string(problem.object) + ", ";
    if (!problem.boxType.empty()) text += "\"" + problem.boxType + "\" ";
    return text + "at offset " + std::to_string(problem.offset);
}

Json CheckOne(const std::string& file, bool json, bool& valid) {
    Json result{{"file", file}};
    try {
        const jpm::structure::MappedFile mapped(file);
        const auto document = jpm::structure::Check(mapped.bytes());
        valid = document.Valid();
        Json problems = Json::array();
        for (const auto& problem : document.problems) {
            problems.push_back(jpm::structure::ToJson(problem));
            if (!json)
                std::printf("%s: %s: %s: %s\n", file.c_str(), problem.warning ? "warning" : "error",
                            Place(problem).c_str(), problem.message.c_str());
        }
        if (!json) std::printf("%s: %s\n", file.c_str(), valid ? "valid" : "not valid");
        result["valid"] = valid;
        result["pages"] = document.pages.size();
        result["problems"] = problems;
    } catch (const std::exception& error) {
        valid = false;
        if (!json) ReportProblem(file, error.what());
        result["valid"] = false;
        result["error"] = error.what();
    }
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
