// `jpm info`: one line per file, or one JSON array with an object per file.
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "Inputs.h"
#include "Report.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

jpm::Result<jpm::PageInfo> Describe(const std::string& file, uint32_t page) {
    auto document = OpenInput(file);
    if (!document) return document.error();
    return document->Info(page);
}

std::string HumanLine(const std::string& file, const jpm::PageInfo& info) {
    return file + ": JPM, " + std::to_string(info.pageCount) +
           (info.pageCount == 1 ? " page" : " pages") + "; page " + std::to_string(info.page) +
           ": " + std::to_string(info.width) + " x " + std::to_string(info.height) + ", " +
           std::to_string(info.bitsPerPixel) + " bits per pixel, " +
           std::to_string(info.xResolution) + " x " + std::to_string(info.yResolution) + " dpi";
}

Json Described(const std::string& file, const jpm::PageInfo& info) {
    return Json{{"file", file},
                {"format", "JPM"},
                {"page_count", info.pageCount},
                {"page",
                 {{"number", info.page},
                  {"width", info.width},
                  {"height", info.height},
                  {"bits_per_pixel", info.bitsPerPixel},
                  {"x_resolution", info.xResolution},
                  {"y_resolution", info.yResolution},
                  {"compression", info.compression}}}};
}

Json Failed(const std::string& file, const jpm::Error& error) {
    return Json{{"file", file}, {"error", {{"status", error.status}, {"message", error.message}}}};
}

// A file name as a JSON string that gives back its bytes: valid UTF-8 as
// it is, any other byte as the escape \udcXX (the lone surrogate U+DC00 plus
// the byte, as Python's surrogateescape reads and writes it).
std::string NameText(const std::string& name) {
    std::string text = "\"";
    for (size_t at = 0; at < name.size();) {
        const auto lead = static_cast<unsigned char>(name[at]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        const std::string piece = length && at + length <= name.size() ? name.substr(at, length) : "";
        std::string quoted;
        try {
            if (!piece.empty()) quoted = Json(piece).dump();
        } catch (const Json::type_error&) {
            quoted.clear();  // not a whole UTF-8 character
        }
        if (!quoted.empty()) {
            text += quoted.substr(1, quoted.size() - 2);
            at += length;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\udc%02x", lead);
        text += escape;
        ++at;
    }
    return text + "\"";
}

// One object to a line, with a space after every colon and comma.
std::string OneLine(const Json& value) {
    if (!value.is_object()) return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (value.contains("file") && value["file"].is_string()) {
        Json rest = value;
        rest.erase("file");
        const std::string others = OneLine(rest);
        return "{\"file\": " + NameText(value["file"].get<std::string>()) +
               (others == "{}" ? "}" : ", " + others.substr(1));
    }
    std::string text = "{";
    for (auto member = value.begin(); member != value.end(); ++member) {
        if (member != value.begin()) text += ", ";
        text += Json(member.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
        text += ": " + OneLine(member.value());
    }
    return text + "}";
}

}  // namespace

int RunInfo(const InfoOptions& options) {
    int exitCode = kExitOk;
    std::string json = "[";
    for (size_t index = 0; index < options.files.size(); ++index) {
        const std::string& file = options.files[index];
        const auto info = Describe(file, options.page);
        if (!info) {
            ReportError(file, info.error());
            exitCode = kExitFileFailed;
        } else if (!options.json) {
            std::printf("%s\n", HumanLine(file, info.value()).c_str());
        }
        if (options.json) {
            json += index ? ",\n  " : "\n  ";
            json += OneLine(info ? Described(file, info.value()) : Failed(file, info.error()));
        }
    }
    if (options.json) std::printf("%s\n]\n", json.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ReportProblem("standard output", std::string("cannot write: ") + std::strerror(errno));
        return kExitCannotWrite;
    }
    return exitCode;
}

}  // namespace cli
