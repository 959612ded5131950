// SPDX-License-Identifier: MIT
// `jpm info`: one line per file, or one JSON array with an object per file.
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "Commands.h"
#include "Inputs.h"
#include "Report.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// Describes JPM files on standard output, as text or as a JSON array that is put together piece by
// piece. RunInfo takes the files in order and PrintFile opens each, settles its span of pages and
// has ReadAll fetch all that will be shown. Only after that succeeds do PrintText or PrintJsonLine
// ask the document for the same things again, which is why they use the results without a check.
// The smaller functions turn one structure each into text or a Json value, and OneLine writes the
// Json values out.
std::string HumanLine(const std::string& file, const jpm::PageInfo& info) {
    return file + ": JPM, " + std::to_string(info.pageCount) +
           (info.pageCount == 1 ? " page" : " pages") + "; page " + std::to_string(info.page) +
           ": " + std::to_string(info.width) + " x " + std::to_string(info.height) + ", " +
           std::to_string(info.bitsPerPixel) + " bits per pixel, " +
           std::to_string(info.xResolution) + " x " + std::to_string(info.yResolution) + " dpi";
}

// Six significant digits without trailing zeros: 300.0 gives "300" and 299.9994 gives "299.999".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The ratios stay as numerator and denominator, for example "1/2 x 1/2", so no precision is lost
// by dividing.
std::string ScaleText(const jpm_object& object) {
    if (!object.has_scale) return "none";
    return std::to_string(object.scale_horizontal_numerator) + "/" +
           std::to_string(object.scale_horizontal_denominator) + " x " +
           std::to_string(object.scale_vertical_numerator) + "/" +
           std::to_string(object.scale_vertical_denominator);
}

// The page and its layout objects are indented by two spaces, the objects inside them by four. The
// index is a count from 0 in the order of the page, apart from the id that the layout object
// carries.
std::string ObjectLines(const jpm_page_layout& page) {
    std::string text = "  " + Number(page.x_resolution) + " x " + Number(page.y_resolution) + " dpi (" +
                       page.resolution_source + "), " + page.background + " background, " +
                       (page.has_thumbnail ? "a thumbnail" : "no thumbnail") + ", " +
                       std::to_string(page.layout_count) + " layout objects\n";
    size_t index = 0;
    for (const jpm_layout_object& layout : jpm::LayoutObjects(page)) {
        text += "  layout object " + std::to_string(index++) + ": id " + std::to_string(layout.id) +
                ", style " + std::to_string(layout.style) + ", at " + std::to_string(layout.x) + "," +
                std::to_string(layout.y) + ", " + std::to_string(layout.width) + " x " +
                std::to_string(layout.height) + (layout.thumbnail ? ", thumbnail" : "") + "\n";
        for (const jpm_object& object : jpm::Objects(layout)) {
            // A negative colour space has no number to show, so only its name is printed. Length
            // and offset are printed only when has_data is set.
            text += std::string("    ") + object.role + ": " + object.coding + ", " +
                    std::to_string(object.width) + " x " + std::to_string(object.height) + ", " +
                    std::to_string(object.components) + " x " + std::to_string(object.bits_per_component) +
                    " bits, colour space " + jpm_colour_space_name(object.colour_space) +
                    (object.colour_space < 0 ? std::string() : " (" + std::to_string(object.colour_space) + ")") +
                    ", scale " + ScaleText(object) + ", trim " + std::to_string(object.trim_x) + "," +
                    std::to_string(object.trim_y) + ", data " +
                    (object.has_data ? std::to_string(object.data_length) + " bytes at " +
                                           std::to_string(object.data_offset)
                                     : std::string("absent")) +
                    "\n";
        }
    }
    return text;
}

// With objects asked for, AddObjects later replaces the two resolutions set here.
Json PageJson(const jpm::PageInfo& info) {
    return Json{{"number", info.page},
                {"width", info.width},
                {"height", info.height},
                {"bits_per_pixel", info.bitsPerPixel},
                {"x_resolution", info.xResolution},
                {"y_resolution", info.yResolution},
                {"compression", info.compression}};
}

// What an object lacks is written as null and not left out, so each object has the same keys.
Json ObjectJson(const jpm_object& object) {
    Json json{{"role", object.role},
              {"coding", object.coding},
              {"compression_type", object.compression_type},
              {"width", object.width},
              {"height", object.height},
              {"components", object.components},
              {"bits_per_component", object.bits_per_component},
              {"colour_space", object.colour_space < 0 ? Json(nullptr) : Json(object.colour_space)},
              {"colour_space_name", object.colour_space < 0 ? Json(nullptr) : Json(jpm_colour_space_name(object.colour_space))}};
    // Each direction is a pair of numerator and denominator: 1/2 is written as [1, 2].
    json["scale"] = object.has_scale
                        ? Json{{"horizontal", {object.scale_horizontal_numerator, object.scale_horizontal_denominator}},
                               {"vertical", {object.scale_vertical_numerator, object.scale_vertical_denominator}}}
                        : Json(nullptr);
    json["trim"] = {{"x", object.trim_x}, {"y", object.trim_y}};
    json["offset"] = object.box_offset;
    json["data_offset"] = object.has_data ? Json(object.data_offset) : Json(nullptr);
    json["data_length"] = object.has_data ? Json(object.data_length) : Json(nullptr);
    return json;
}

// Adds to the value PageJson made. The resolutions overwrite its own and keep their place, since
// ordered_json leaves an existing key where it is; the other keys go to the end.
void AddObjects(Json& page, const jpm_page_layout& layout) {
    page["x_resolution"] = layout.x_resolution;
    page["y_resolution"] = layout.y_resolution;
    page["resolution_source"] = layout.resolution_source;
    page["background"] = layout.background;
    // The comparison makes this true or false in the JSON instead of a number.
    page["has_thumbnail"] = layout.has_thumbnail != 0;
    Json layouts = Json::array();
    size_t index = 0;
    for (const jpm_layout_object& one : jpm::LayoutObjects(layout)) {
        Json objects = Json::array();
        for (const jpm_object& object : jpm::Objects(one)) objects.push_back(ObjectJson(object));
        layouts.push_back(Json{{"index", index++},
                               {"id", one.id},
                               {"style", one.style},
                               {"x", one.x},
                               {"y", one.y},
                               {"width", one.width},
                               {"height", one.height},
                               {"thumbnail", one.thumbnail != 0},
                               {"offset", one.box_offset},
                               {"objects", objects}});
    }
    page["layout_objects"] = layouts;
}

// Pages count from 1, so 0 stands for the file itself. The two indexes count from 0 and are
// negative when they do not apply: page 2, layout object 0 and object -1 give "page 2, layout
// object 0".
std::string HolderText(const jpm_metadata_box& box) {
    if (box.page == 0) return "the file";
    std::string text = "page " + std::to_string(box.page);
    if (box.layout_object >= 0) text += ", layout object " + std::to_string(box.layout_object);
    if (box.object >= 0) text += ", object " + std::to_string(box.object);
    return text;
}

// A box whose type is not "uuid" is printed as xml. The type is made a std::string so that its
// characters are compared.
std::string MetadataLines(std::span<const jpm_metadata_box> boxes) {
    std::string text;
    for (const jpm_metadata_box& box : boxes)
        text += std::string("  ") + (std::string(box.type) == "uuid" ? "uuid " + std::string(box.uuid) : "xml") +
                " of " + HolderText(box) + ", " + std::to_string(box.data_length) + " bytes at " +
                std::to_string(box.data_offset) + "\n";
    return text;
}

// Follows the same rules as HolderText, with null where the text leaves a part out: a box of the
// file itself has a null page.
Json MetadataJson(std::span<const jpm_metadata_box> boxes) {
    Json list = Json::array();
    for (const jpm_metadata_box& box : boxes) {
        const bool uuid = std::string(box.type) == "uuid";
        list.push_back(Json{{"type", uuid ? "uuid" : "xml"},
                            {"uuid", uuid ? Json(box.uuid) : Json(nullptr)},
                            {"page", box.page ? Json(box.page) : Json(nullptr)},
                            {"layout_object", box.layout_object >= 0 ? Json(box.layout_object) : Json(nullptr)},
                            {"object", box.object >= 0 ? Json(box.object) : Json(nullptr)},
                            {"offset", box.box_offset},
                            {"data_offset", box.data_offset},
                            {"data_length", box.data_length}});
    }
    return list;
}

// Stands in the array in place of the file's description. The "file" key makes OneLine write the
// name through NameText.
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
        // The lead byte tells how long the character should be: 0xC3 gives 2. A byte from 0x80 to
        // 0xBF cannot start a character and gives 0, which leads to the escape.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        // A character cut off by the end of the name gives an empty piece, so its bytes are
        // escaped too.
        const std::string piece = length && at + length <= name.size() ? name.substr(at, length) : "";
        std::string quoted;
        try {
            // Called without an error handler, dump throws on bytes that are not valid UTF-8,
            // which serves as the test here. It also escapes quotes, backslashes and control
            // characters.
            if (!piece.empty()) quoted = Json(piece).dump();
        } catch (const Json::type_error&) {
            quoted.clear();  // not a whole UTF-8 character
        }
        if (!quoted.empty()) {
            // Drops the quotes that dump put around this one character, as the whole name gets its
            // own.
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
    // Arrays and objects call this function again for what they hold, down to the plain values,
    // which dump writes.
    if (value.is_array()) {
        std::string text = "[";
        for (size_t at = 0; at < value.size(); ++at) text += (at ? ", " : "") + OneLine(value[at]);
        return text + "]";
    }
    // Strings other than a file name get U+FFFD for invalid bytes, so dump does not throw.
    if (!value.is_object()) return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // A file name must not pass through dump, which would lose its invalid bytes. It is written
    // first, and a copy without it goes the usual way.
    if (value.contains("file") && value["file"].is_string()) {
        Json rest = value;
        rest.erase("file");
        const std::string others = OneLine(rest);
        // The rest comes back with its own opening brace, which substr(1) drops: {"page": 1}
        // becomes {"file": "a.jpm", "page": 1}. An empty rest needs no comma.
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

// The pages a description covers.
struct Span {
    // Both ends are included. A count of 0 gives first 1 and last 0, and the loops over it do
    // nothing.
    uint32_t first = 1, last = 1;
};

// Reads everything a description prints, so that a file that fails does so
// before any of it is printed; the document keeps what was read.
std::optional<jpm::Error> ReadAll(jpm::Document& document, Span pages, const InfoOptions& options) {
    for (uint32_t page = pages.first; page <= pages.last; ++page) {
        // The values are dropped here; only the first error matters, and it ends the reading.
        if (const auto info = document.Info(page); !info) return info.error();
        if (!options.objects) continue;
        if (const auto layout = document.Objects(page); !layout) return layout.error();
    }
    if (options.objects)
        if (const auto metadata = document.MetadataBoxes(); !metadata) return metadata.error();
    return std::nullopt;
}

// Call only after ReadAll has succeeded for the same pages and options, since a failed result
// would be dereferenced here.
void PrintText(const std::string& file, jpm::Document& document, Span pages, const InfoOptions& options) {
    for (uint32_t page = pages.first; page <= pages.last; ++page) {
        // The line is passed as an argument and not as the format, as a file name may hold a
        // percent sign.
        std::printf("%s\n", HumanLine(file, *document.Info(page)).c_str());
        if (options.objects) std::printf("%s", ObjectLines(**document.Objects(page)).c_str());
    }
    if (options.objects) std::printf("%s", MetadataLines(*document.MetadataBoxes()).c_str());
}

// The file's object on one line, page after page, so that a table of many
// pages of many objects is never held whole.
void PrintJsonLine(const std::string& file, jpm::Document& document, uint32_t count, Span pages,
                   const InfoOptions& options) {
    // The head is made as a whole object and loses its closing brace when printed, so that more
    // members can follow; the last printf puts the brace back. With all pages asked for, {"file":
    // "a.jpm", "format": "JPM", "page_count": 2} goes on with , "pages": [ and otherwise with ,
    // "page": and a single object.
    const std::string head = OneLine(Json{{"file", file}, {"format", "JPM"}, {"page_count", count}});
    std::printf("%s, \"%s\": %s", head.substr(0, head.size() - 1).c_str(), options.allPages ? "pages" : "page",
                options.allPages ? "[" : "");
    for (uint32_t page = pages.first; page <= pages.last; ++page) {
        Json pageJson = PageJson(*document.Info(page));
        if (options.objects) AddObjects(pageJson, **document.Objects(page));
        std::printf("%s%s", page == pages.first ? "" : ", ", OneLine(pageJson).c_str());
    }
    if (options.allPages) std::printf("]");
    if (options.objects) std::printf(", \"metadata\": %s", OneLine(MetadataJson(*document.MetadataBoxes())).c_str());
    std::printf("}");
}

// One file, as lines or as its JSON object; false when it cannot be read.
bool PrintFile(const std::string& file, const InfoOptions& options) {
    auto document = OpenInput(file);
    std::optional<jpm::Error> failure;
    uint32_t count = 0;
    Span pages;
    // Failures to open, to count and to read all end up in one variable, so they are reported in
    // one place. The document is dereferenced only in the branches where it opened.
    if (!document) {
        failure = document.error();
    } else if (const auto counted = document->PageCount(); !counted) {
        failure = counted.error();
    } else {
        count = *counted;
        // A single page is not compared with the count here; it goes to the document as given.
        pages = options.allPages ? Span{1, count} : Span{options.page, options.page};
        failure = ReadAll(*document, pages, options);
    }
    if (failure) {
        ReportError(file, *failure);
        // The error goes into the array as well as to ReportError, so that the array has an entry
        // for each file.
        if (options.json) std::printf("%s", OneLine(Failed(file, *failure)).c_str());
        return false;
    }
    if (options.json) PrintJsonLine(file, *document, count, pages, options);
    else PrintText(file, *document, pages, options);
    return true;
}

}  // namespace

// A file that fails does not stop the others; it only sets the exit code. A failed write to
// standard output outranks it.
int RunInfo(const InfoOptions& options) {
    int exitCode = kExitOk;
    if (options.json) std::printf("[");
    for (size_t index = 0; index < options.files.size(); ++index) {
        // The separator goes before each entry but the first. PrintFile prints an object for a
        // failed file too, so no comma is left without an entry.
        if (options.json) std::printf("%s", index ? ",\n  " : "\n  ");
        if (!PrintFile(options.files[index], options)) exitCode = kExitFileFailed;
    }
    if (options.json) std::printf("\n]\n");
    // The results of the printf calls are not looked at one by one: the stream remembers an error,
    // and the flush sends out what is still buffered, so this one test covers them.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ReportProblem("standard output", std::string("cannot write: ") + std::strerror(errno));
        return kExitCannotWrite;
    }
    return exitCode;
}

}  // namespace cli
