// SPDX-License-Identifier: MIT
#include "XmpMerge.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace jpm::pdf {
namespace {

// Cuts the rdf:Description elements out of an XMP packet by plain text search, without an XML
// parser, and makes each able to stand alone. CarriedDescriptions finds the rdf:RDF body, copies
// namespace declarations from the enclosing tags into each description, and for PDF/A leaves out
// those with a namespace not in the predefined list. RemoveElement then strips the properties
// named in this first table. Malformed text ends a scan early and what was gathered until then is
// kept.
constexpr std::array<std::string_view, 10> kOwnProperties{
    "pdf:Producer",   "xmp:CreatorTool", "xmp:CreateDate", "xmp:ModifyDate", "xmp:MetadataDate",
    "dc:format",      "xmpTPg:NPages",   "pdfaid:part",    "pdfaid:conformance", "pdfaid:amd"};

// The schemas and structure types PDF/A takes without an extension schema.
constexpr std::array<std::string_view, 24> kPredefined{
    "http://purl.org/dc/elements/1.1/",
    "http://ns.adobe.com/xap/1.0/",
    "http://ns.adobe.com/xap/1.0/rights/",
    "http://ns.adobe.com/xap/1.0/mm/",
    "http://ns.adobe.com/xap/1.0/bj/",
    "http://ns.adobe.com/xap/1.0/t/pg/",
    "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
    "http://ns.adobe.com/pdf/1.3/",
    "http://ns.adobe.com/photoshop/1.0/",
    "http://ns.adobe.com/camera-raw-settings/1.0/",
    "http://ns.adobe.com/exif/1.0/",
    "http://ns.adobe.com/exif/1.0/aux/",
    "http://ns.adobe.com/tiff/1.0/",
    "http://ns.adobe.com/xap/1.0/g/img/",
    "http://ns.adobe.com/xap/1.0/g/",
    "http://ns.adobe.com/xap/1.0/sType/Dimensions#",
    "http://ns.adobe.com/xap/1.0/sType/Font#",
    "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#",
    "http://ns.adobe.com/xap/1.0/sType/ResourceRef#",
    "http://ns.adobe.com/xap/1.0/sType/Version#",
    "http://ns.adobe.com/xap/1.0/sType/Job#",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "http://www.w3.org/XML/1998/namespace",
    "http://www.aiim.org/pdfa/ns/id/",
};

// Both parts are copies, so a declaration can be kept apart from the packet text.
struct Declaration {
    std::string prefix, uri;
};

// The xmlns:prefix="uri" attributes of one start tag.
std::vector<Declaration> DeclarationsIn(std::string_view tag) {
    std::vector<Declaration> found;
    for (size_t at = tag.find("xmlns:"); at != std::string_view::npos; at = tag.find("xmlns:", at + 1)) {
        const size_t equals = tag.find('=', at);
        // Also makes sure that a character follows the equals sign, since the next line reads it.
        if (equals == std::string_view::npos || equals + 1 >= tag.size()) break;
        const char quote = tag[equals + 1];
        const size_t close = tag.find(quote, equals + 2);
        // The value must open with a quote directly after the equals sign and close with the same
        // one. Otherwise the scan stops and returns the declarations found so far.
        if ((quote != '"' && quote != '\'') || close == std::string_view::npos) break;
        // The 6 is the length of "xmlns:". From xmlns:dc="u" this takes dc as the prefix and u as
        // the URI.
        found.push_back({std::string(tag.substr(at + 6, equals - at - 6)),
                         std::string(tag.substr(equals + 2, close - equals - 2))});
    }
    return found;
}

// The start tag of the first `name` element from `from`: [begin, end).
std::string_view StartTag(std::string_view text, std::string_view name, size_t from = 0) {
    const size_t begin = text.find("<" + std::string(name), from);
    if (begin == std::string_view::npos) return {};
    const size_t end = text.find('>', begin);
    // The result is a view into the text passed in, not a copy; CarriedDescriptions relies on that
    // to work out its position. It is empty when the tag is missing or never closes.
    return end == std::string_view::npos ? std::string_view{} : text.substr(begin, end + 1 - begin);
}

// Takes out every <name ...>...</name> and <name .../> element.
void RemoveElement(std::string& text, std::string_view name) {
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    // After an erase the search resumes at the same position, because the following text has moved
    // up to it.
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        const size_t after = at + open.size();
        // The name must end here: a search for "pdfaid:part" must not take an element called
        // "pdfaid:parts".
        if (after < text.size() && text[after] != '>' && text[after] != ' ' && text[after] != '/' &&
            text[after] != '\n' && text[after] != '\t' && text[after] != '\r') {
            at = after;  // a longer name that starts the same
            continue;
        }
        const size_t tagEnd = text.find('>', after);
        if (tagEnd == std::string::npos) return;
        size_t end = tagEnd + 1;
        // A tag ending in "/>" is the whole element; otherwise removal runs through the next
        // closing tag. If that is missing, the rest of the text is left as it is.
        if (text[tagEnd - 1] != '/') {
            const size_t closing = text.find(close, tagEnd);
            if (closing == std::string::npos) return;
            end = closing + close.size();
        }
        text.erase(at, end - at);
    }
}

bool Predefined(const std::string& uri) {
    // The URI must match in full, including a final slash or hash.
    return std::find(kPredefined.begin(), kPredefined.end(), uri) != kPredefined.end();
}

}  // namespace

CarriedXmp CarriedDescriptions(const std::string& packet, bool pdfa) {
    CarriedXmp carried;
    const std::string_view text = packet;
    const std::string_view rdf = StartTag(text, "rdf:RDF");
    if (rdf.empty()) return carried;
    // Since rdf is a view into text, subtracting the pointers gives its offset; adding its length
    // gives the first character of the body.
    const size_t inside = size_t(rdf.data() - text.data()) + rdf.size();
    const size_t end = text.find("</rdf:RDF>", inside);
    if (end == std::string_view::npos) return carried;
    // Declarations of the elements around the descriptions go with each.
    std::vector<Declaration> outer = DeclarationsIn(StartTag(text.substr(0, inside), "x:xmpmeta"));
    for (auto& declaration : DeclarationsIn(rdf)) outer.push_back(std::move(declaration));
    const std::string_view body = text.substr(inside, end - inside);
    for (size_t at = body.find("<rdf:Description"); at != std::string_view::npos;
         at = body.find("<rdf:Description", at + 1)) {
        const std::string_view tag = StartTag(body, "rdf:Description", at);
        if (tag.empty()) break;
        size_t finish = at + tag.size();
        // The character before the final ">" tells a self-closing description, which ends with its
        // tag, from one that runs to its closing tag.
        if (tag[tag.size() - 2] != '/') {
            const size_t closing = body.find("</rdf:Description>", finish);
            if (closing == std::string_view::npos) break;
            finish = closing + std::string_view("</rdf:Description>").size();
        }
        std::string description(body.substr(at, finish - at));
        std::vector<Declaration> own = DeclarationsIn(tag);
        std::string added;
        for (const Declaration& declaration : outer) {
            // These two prefixes belong to the wrapper elements and are not copied into the
            // descriptions.
            if (declaration.prefix == "x" || declaration.prefix == "rdf") continue;
            const bool declared = std::any_of(own.begin(), own.end(),
                                              [&](const Declaration& d) { return d.prefix == declaration.prefix; });
            if (declared) continue;
            added += " xmlns:" + declaration.prefix + "=\"" + declaration.uri + "\"";
            // Recording the inherited declaration keeps a repeated prefix from being inserted
            // twice, which would be invalid XML. It also puts its namespace through the check
            // below.
            own.push_back(declaration);
        }
        // The additions go right after the element name, ahead of its existing attributes; each
        // starts with its own space.
        description.insert(std::string_view("<rdf:Description").size(), added);
        std::string foreign;
        for (const Declaration& declaration : own)
            if (!Predefined(declaration.uri)) foreign += (foreign.empty() ? "" : ", ") + declaration.uri;
        // The whole description is dropped, not single properties, and the message names every
        // foreign URI. Without PDF/A the list is ignored.
        if (pdfa && !foreign.empty()) {
            carried.leftOut.push_back("XMP in " + foreign + " not carried into the PDF/A metadata: PDF/A takes it "
                                      "only with an extension schema");
            // The loop searches from at + 1, so finish - 1 makes it resume exactly at the end of
            // this element.
            at = finish - 1;
            continue;
        }
        // Done on the copy, so the offsets into the packet body stay valid.
        for (const std::string_view name : kOwnProperties) RemoveElement(description, name);
        carried.descriptions += description + "\n";
        at = finish - 1;
    }
    return carried;
}

}  // namespace jpm::pdf
