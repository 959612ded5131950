// SPDX-License-Identifier: MIT
#include "XmpMerge.h"

#include <array>
#include <string_view>

namespace jpm::pdf {
namespace {

constexpr std::array<std::string_view, 10> kOwnProperties{
    "pdf:Producer",   "xmp:CreatorTool", "xmp:CreateDate", "xmp:ModifyDate", "xmp:MetadataDate",
    "dc:format",      "xmpTPg:NPages",   "pdfaid:part",    "pdfaid:conformance", "pdfaid:amd"};

// Takes out every <name ...>...</name> and <name .../> element.
void RemoveElement(std::string& text, std::string_view name) {
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        const size_t after = at + open.size();
        if (after < text.size() && text[after] != '>' && text[after] != ' ' && text[after] != '/' &&
            text[after] != '\n' && text[after] != '\t' && text[after] != '\r') {
            at = after;  // a longer name that starts the same
            continue;
        }
        const size_t tagEnd = text.find('>', after);
        if (tagEnd == std::string::npos) return;
        size_t end = tagEnd + 1;
        if (text[tagEnd - 1] != '/') {
            const size_t closing = text.find(close, tagEnd);
            if (closing == std::string::npos) return;
            end = closing + close.size();
        }
        text.erase(at, end - at);
    }
}

}  // namespace

std::string CarriedDescriptions(const std::string& packet) {
    const size_t rdf = packet.find("<rdf:RDF");
    if (rdf == std::string::npos) return {};
    const size_t inside = packet.find('>', rdf);
    const size_t end = packet.find("</rdf:RDF>", rdf);
    if (inside == std::string::npos || end == std::string::npos || end < inside) return {};
    std::string descriptions = packet.substr(inside + 1, end - inside - 1);
    for (const std::string_view name : kOwnProperties) RemoveElement(descriptions, name);
    return descriptions;
}

}  // namespace jpm::pdf
