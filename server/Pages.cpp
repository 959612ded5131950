// SPDX-License-Identifier: MIT
#include "Pages.h"

#include <nlohmann/json.hpp>

#include "Geometry.h"
#include "Request.h"

namespace serve {
namespace {

using Json = nlohmann::ordered_json;

// Builds the JSON and HTML texts that describe the served documents, each from its arguments alone
// and with no shared state. The JSON is assembled as ordered values and printed at the end, while
// the HTML is joined from strings. Every address starts with the caller's base, and the texts
// point at each other: the collection names the manifests, the manifest names image services,
// thumbnails and a PDF, and the listing links to the viewer, which loads the image services'
// descriptions.
constexpr const char* kPresentationContext = "http://iiif.io/api/presentation/3/context.json";

// IIIF wants a map from language to a list of texts; the key none marks a text without a stated
// language.
Json Label(const std::string& text) { return Json{{"none", Json::array({text})}}; }

// Used for the manifest's own id and for its entry in the collection, which have to be the same
// text for a client to match them.
std::string ManifestId(const std::string& base, const std::string& path) {
    return base + "/iiif/presentation/" + EncodePath(path) + "/manifest";
}

// The thumbnail's size is told only when the route composes it; the page's
// own is as large as the file made it.
Json Thumbnail(const std::string& base, const std::string& path, const jpm_page& page) {
    Json thumbnail{{"id", base + "/thumbnail/" + EncodeIdentifier({path, page.page}) + ".jpg"},
                   {"type", "Image"},
                   {"format", "image/jpeg"}};
    if (!page.has_thumbnail) {
        // Uses the same rule as the composed thumbnail: a page of 2000 x 3000 is announced as 170
        // x 256.
        const Extent size = ThumbnailSize(page.width, page.height);
        thumbnail["width"] = size.width;
        thumbnail["height"] = size.height;
    }
    // IIIF expects a list here, even for a single thumbnail.
    return Json::array({thumbnail});
}

}  // namespace

std::string ManifestJson(const std::string& base, const std::string& path, const std::vector<jpm_page>& pages) {
    const std::string id = ManifestId(base, path);
    const std::string prefix = base + "/iiif/presentation/" + EncodePath(path);
    Json manifest;
    // The ordered JSON type keeps keys in the order they are added, so the context stays first as
    // the IIIF specification asks.
    manifest["@context"] = kPresentationContext;
    manifest["id"] = id;
    manifest["type"] = "Manifest";
    manifest["label"] = Label(path);
    Json items = Json::array();
    for (const jpm_page& page : pages) {
        // The number comes from the page itself and not from its place in the vector, so ids and
        // labels follow the page's own numbering.
        const std::string number = std::to_string(page.page);
        // The address serves both as the canvas's id and as the annotation's target. If the two
        // differed, the image would belong to no canvas in the manifest.
        const std::string canvas = prefix + "/canvas/" + number;
        // Both the image's address and the service's id grow from this text. Clients append their
        // own region and size requests to the service id, so it carries no trailing slash.
        const std::string service = base + "/iiif/3/" + EncodeIdentifier({path, page.page});
        Json body{{"id", service + "/full/max/0/default.jpg"},
                  {"type", "Image"},
                  {"format", "image/jpeg"},
                  {"width", page.width},
                  {"height", page.height},
                  {"service", Json::array({{{"id", service}, {"type", "ImageService3"}, {"profile", "level2"}}})}};
        // The motivation painting makes the image the canvas's content and not a remark about it.
        // The annotation is wrapped below in an annotation page, since a canvas does not hold
        // annotations directly.
        Json annotation{{"id", prefix + "/annotation/" + number},
                        {"type", "Annotation"},
                        {"motivation", "painting"},
                        {"body", body},
                        {"target", canvas}};
        // The canvas takes the page's pixel size as its coordinates, the same numbers as the image
        // body, so the image covers it exactly.
        Json item{{"id", canvas},
                  {"type", "Canvas"},
                  {"label", Label("page " + number)},
                  {"width", page.width},
                  {"height", page.height},
                  {"metadata", Json::array({{{"label", Label("resolution")},
                                             {"value", Label(std::to_string(page.x_resolution) + " x " +
                                                             std::to_string(page.y_resolution) + " dpi")}}})},
                  {"thumbnail", Thumbnail(base, path, page)},
                  {"items", Json::array({{{"id", prefix + "/page/" + number},
                                          {"type", "AnnotationPage"},
                                          {"items", Json::array({annotation})}}})}};
        items.push_back(item);
    }
    manifest["items"] = items;
    manifest["rendering"] = Json::array({{{"id", base + "/pdf/" + EncodePath(path) + ".pdf"},
                                          {"type", "Text"},
                                          {"label", Json{{"en", Json::array({"PDF"})}}},
                                          {"format", "application/pdf"}}});
    // The path is part of the output and must be valid UTF-8, because dump throws on other bytes.
    // The argument sets an indent of two spaces.
    return manifest.dump(2);
}

std::string CollectionJson(const std::string& base, const std::vector<std::string>& identifiers) {
    Json collection;
    collection["@context"] = kPresentationContext;
    collection["id"] = base + "/iiif/presentation/collection";
    collection["type"] = "Collection";
    collection["label"] = Label("JPM documents");
    // Created as an array from the start, so that with no identifiers the collection prints an
    // empty list and not null.
    Json items = Json::array();
    for (const auto& identifier : identifiers)
        items.push_back({{"id", ManifestId(base, identifier)}, {"type", "Manifest"}, {"label", Label(identifier)}});
    collection["items"] = items;
    return collection.dump(2);
}

// Works in one pass over the input, so the ampersands it writes are not escaped again. Both kinds
// of quote are replaced, which lets the result stand in an attribute quoted either way. Bytes of
// multi-byte UTF-8 characters match no case and pass through unchanged.
std::string EscapeHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string ListingHtml(const std::string& base, const std::vector<ListedDocument>& documents) {
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>JPM documents</title>\n"
        "<style>body{font-family:sans-serif;margin:2em}ul{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:1.5em}"
        "li{width:180px}img{max-width:180px;max-height:240px;border:1px solid #ccc;display:block}</style></head>\n"
        "<body><h1>JPM documents</h1>\n<p><a href=\"" +
        EscapeHtml(base) + "/iiif/presentation/collection\">IIIF collection</a></p>\n<ul>\n";
    for (const auto& document : documents) {
        // The identifier is needed in two forms: encoded for the three addresses of an entry, and
        // escaped for the text shown to the reader.
        const std::string encoded = EncodePath(document.identifier);
        // Lazy loading lets the browser put off thumbnails that are out of view, so a long listing
        // does not request all of them at once.
        html += "<li><a href=\"" + EscapeHtml(base) + "/view/" + encoded + "\"><img loading=\"lazy\" alt=\"\" src=\"" +
                EscapeHtml(base) + "/thumbnail/" + encoded + ";1.jpg\">" + EscapeHtml(document.identifier) +
                "</a><br>" + std::to_string(document.pages) + (document.pages == 1 ? " page" : " pages") +
                " &middot; <a href=\"" + EscapeHtml(base) + "/iiif/presentation/" + encoded +
                "/manifest\">manifest</a></li>\n";
    }
    html += "</ul></body></html>\n";
    return html;
}

// Pages count from 1 here but from 0 in OpenSeadragon, so page 3 becomes initialPage 2, and the
// script adds 1 again to show it. The first page must be at least 1, because the subtraction is
// unsigned and 0 would wrap to 4294967295.
std::string ViewerHtml(const std::string& base, const std::string& path, uint32_t pages, uint32_t first) {
    Json sources = Json::array();
    // The sources are added in page order, so the viewer's index n - 1 belongs to page n.
    for (uint32_t n = 1; n <= pages; ++n)
        sources.push_back(base + "/iiif/3/" + EncodeIdentifier({path, n}) + "/info.json");
    // Inside a script element only "</" could end it early.
    std::string list = sources.dump();
    // JavaScript reads the escaped slash as a plain one, so the addresses do not change. Each
    // replacement is three characters long, and the step of 3 moves past it.
    for (size_t at = 0; (at = list.find("</", at)) != std::string::npos; at += 3) list.replace(at, 2, "<\\/");
    // The script reports its progress in the status element's data attributes. The tile count is
    // not reset when the page turns. With ?still, the probe runs once the page is fully loaded and
    // again after an animation finishes, and returns early while tiles are missing. It reads 81
    // points at tenths of each side, so x runs from 100 to 900 on a page 1000 wide. Adding 0.5
    // aims at the middle of a page pixel, and ratio converts the element's coordinates to canvas
    // pixels: at a ratio of 2, 50 becomes 100.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + EscapeHtml(path) +
           "</title>\n<style>html,body{margin:0;height:100%;background:#333;color:#eee;font-family:sans-serif}"
           "#viewer{position:absolute;top:2em;bottom:0;left:0;right:0}#status{margin:0.3em 1em}</style>\n"
           "<script src=\"" + EscapeHtml(base) + "/osd/openseadragon.min.js\"></script></head>\n"
           "<body><div id=\"status\" data-opened=\"0\" data-tiles=\"0\" data-page=\"0\">" + EscapeHtml(path) +
           "</div><div id=\"viewer\"></div>\n<script>\n"
           "const sources = " + list + ";\n"
           "const status = document.getElementById('status');\n"
           "let tiles = 0;\n"
           "// ?still: no animation, so a picture taken at any moment shows the page at rest.\n"
           "const still = new URLSearchParams(location.search).has('still');\n"
           "const viewer = OpenSeadragon({id: 'viewer', prefixUrl: " + Json(base + "/osd/images/").dump() + ", tileSources: sources,\n"
           "  sequenceMode: sources.length > 1, initialPage: " + std::to_string(first - 1) + ",\n"
           "  showReferenceStrip: sources.length > 1, crossOriginPolicy: 'Anonymous',\n"
           "  animationTime: still ? 0 : 1.2, blendTime: still ? 0 : 0.1, immediateRender: still,\n"
           "  drawer: still ? 'canvas' : undefined});\n"
           "function show() { status.textContent = " + Json(path).dump() + " + ' \\u2014 page ' + status.dataset.page + ' of ' + sources.length + ', ' + tiles + ' tiles'; }\n"
           "viewer.addHandler('open', () => { status.dataset.opened = '1'; status.dataset.page = String(viewer.currentPage() + 1); show(); });\n"
           "viewer.addHandler('tile-loaded', () => { tiles += 1; status.dataset.tiles = String(tiles); show(); });\n"
           "viewer.addHandler('open-failed', (event) => { status.dataset.failed = event.message || 'failed'; });\n"
           "// ?still also leaves, once the page is drawn whole, what the canvas shows at a grid of the page's\n"
           "// points in the status's data-probe: [x, y, r, g, b] each, for checks from outside.\n"
           "function probe() {\n"
           "  const item = viewer.world.getItemAt(0), canvas = viewer.drawer.canvas;\n"
           "  // Points of a page still loading would show its blurred levels.\n"
           "  if (!item || !item.getFullyLoaded()) return;\n"
           "  const context = canvas.getContext ? canvas.getContext('2d') : null;\n"
           "  if (!context) return;\n"
           "  const size = item.getContentSize(), ratio = canvas.width / canvas.clientWidth, points = [];\n"
           "  for (let fy = 1; fy < 10; ++fy) for (let fx = 1; fx < 10; ++fx) {\n"
           "    const x = Math.floor(size.x * fx / 10), y = Math.floor(size.y * fy / 10);\n"
           "    const at = item.imageToViewerElementCoordinates(new OpenSeadragon.Point(x + 0.5, y + 0.5));\n"
           "    const d = context.getImageData(Math.floor(at.x * ratio), Math.floor(at.y * ratio), 1, 1).data;\n"
           "    points.push([x, y, d[0], d[1], d[2]]);\n"
           "  }\n"
           "  status.dataset.probe = JSON.stringify(points);\n"
           "}\n"
           "if (still) viewer.addHandler('open', () => {\n"
           "  viewer.world.getItemAt(0).addHandler('fully-loaded-change', (event) => { if (event.fullyLoaded) setTimeout(probe, 0); });\n"
           "  viewer.addHandler('animation-finish', probe);\n"
           "});\n"
           "</script></body></html>\n";
}

}  // namespace serve
