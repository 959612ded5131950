// SPDX-License-Identifier: MIT
// The grammar of the server's paths: IIIF image requests and information,
// Presentation documents, the listing, the viewer and its files. Parsing
// looks at the request's target only; nothing here touches the disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace serve {

// A request refused: 400 for malformed, 404 for what names nothing.
struct Refusal {
    int status = 400;
    std::string reason;
};

enum class RegionKind { Full, Square, Pixels, Percent };
struct RegionRequest {
    RegionKind kind = RegionKind::Full;
    uint32_t x = 0, y = 0, width = 0, height = 0;    // Pixels
    double px = 0, py = 0, pwidth = 0, pheight = 0;  // Percent
};

enum class SizeKind { Max, Width, Height, Percent, Exact, Fit };
struct SizeRequest {
    SizeKind kind = SizeKind::Max;
    bool upscale = false;  // the ^ forms
    uint32_t width = 0, height = 0;
    double percent = 0;
};

enum class Quality { Default, Color, Gray, Bitonal };
enum class Format { Jpeg, Png, Tiff, Webp };

struct ImageRequest {
    RegionRequest region;
    SizeRequest size;
    bool mirror = false;
    uint32_t rotation = 0;  // 0, 90, 180 or 270
    Quality quality = Quality::Default;
    Format format = Format::Jpeg;
};

// A document's path below the served folder without ".jpm", and a page.
struct Identifier {
    std::string path;
    uint32_t page = 1;
};

enum class Route {
    Listing,       // /
    Image,         // /iiif/3/{id}/{region}/{size}/{rotation}/{quality}.{format}
    Info,          // /iiif/3/{id}/info.json
    InfoRedirect,  // /iiif/3/{id}
    Manifest,      // /iiif/presentation/{id}/manifest
    Collection,    // /iiif/presentation/collection
    Viewer,        // /view/{id}
    ViewerFile,    // /osd/{file}: the viewer's scripts and images
    Thumbnail,     // /thumbnail/{id}.jpg
    Pdf,           // /pdf/{id}.pdf
};

struct Parsed {
    Route route = Route::Listing;
    Identifier identifier;
    ImageRequest image;
    std::string file;  // ViewerFile: a relative path of plain segments
};

// Parses a request target as sent (percent-encoded, with any query).
std::variant<Parsed, Refusal> ParseTarget(std::string_view target);

// Percent-decodes one path segment; false for a bad escape, a NUL or a
// control character.
bool DecodeSegment(std::string_view segment, std::string& out);

// An identifier as written in URLs: every byte but unreserved ones encoded,
// so a '/' of the path is %2F and the page's ';' stays.
std::string EncodeIdentifier(const Identifier& identifier);
// The path alone, encoded so.
std::string EncodePath(std::string_view path);

// The size's and region's canonical words, for cache keys and ETags.
std::string Canonical(const ImageRequest& request);

const char* Extension(Format format);
const char* MediaType(Format format);

}  // namespace serve
