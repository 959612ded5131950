// SPDX-License-Identifier: MIT
#include "Request.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace serve {
namespace {

// Turns a request target into a route with its arguments, or into a refusal, and writes
// identifiers and image requests back as text. ParseTarget drops the query, splits the path on '/'
// while it is still escaped and picks the route from the raw segments; ParseIiif and the smaller
// parsers then decode and check the parts. The first refusal ends the parse, and whatever was
// filled in by then is dropped. The parsers share no state and never see a document, so whether a
// page exists or a region fits is for the caller to find out.
constexpr uint32_t kLargestNumber = std::numeric_limits<int32_t>::max();
constexpr size_t kLongestPath = 4096;
// Escaping can triple the length: 1024 bytes become 3072, and ';' with a page of 10 digits makes
// 3083. That leaves 1013 bytes of kLongestPath for the rest of the path.
constexpr size_t kLongestIdentifier = 1024;

Refusal Malformed(std::string reason) { return Refusal{400, std::move(reason)}; }
Refusal NotFound(std::string reason) { return Refusal{404, std::move(reason)}; }

// Gives one part more than there are separators, empty ones included: "1,,2" gives "1", "" and
// "2", and an empty text gives one empty part. The result is therefore never empty, which
// ParseTarget needs for front(). The parts are views into text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Digits only, no sign, at most kLargestNumber.
std::optional<uint32_t> Number(std::string_view text) {
    // Ten digits are enough for kLargestNumber and keep the sum far below what 64 bits hold, so
    // the loop needs no overflow check. The limit counts leading zeros too: eleven characters are
    // refused whatever their value.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > kLargestNumber) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Digits with an optional fraction, as the percent forms take them.
std::optional<double> Decimal(std::string_view text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    bool point = false, digits = false;
    // from_chars alone would also take "-5", "1e3", "inf" and "nan". Letting through only digits
    // and one point rules these out, so a value returned from here is never negative.
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
        } else {
            return std::nullopt;
        }
    }
    // A point needs a digit on both sides: "0.5" passes, while ".5", "5." and "." do not.
    if (!digits || text.front() == '.' || text.back() == '.') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::variant<RegionRequest, Refusal> ParseRegion(std::string_view text) {
    RegionRequest region;
    if (text == "full") return region;
    if (text == "square") {
        region.kind = RegionKind::Square;
        return region;
    }
    const bool percent = text.starts_with("pct:");
    // The four letters "pct:" go before the split, so "pct:10,20,50,50" and "10,20,50,50" both
    // give four bare numbers, and only the parser used on them differs.
    const auto parts = Split(percent ? text.substr(4) : text, ',');
    if (parts.size() != 4)
        return Malformed("region '" + std::string(text) + "' is not full, square, x,y,w,h or pct:x,y,w,h");
    if (percent) {
        double values[4];
        for (size_t k = 0; k < 4; ++k) {
            const auto value = Decimal(parts[k]);
            if (!value) return Malformed("region '" + std::string(text) + "' has a bad percentage");
            values[k] = *value;
        }
        // Decimal takes no sign, so it is zero that this catches. Sums above 100 pass, as nothing
        // here compares the window with the page.
        if (values[2] <= 0 || values[3] <= 0) return Malformed("region '" + std::string(text) + "' is empty");
        region.kind = RegionKind::Percent;
        region.px = values[0];
        region.py = values[1];
        region.pwidth = values[2];
        region.pheight = values[3];
        return region;
    }
    uint32_t values[4];
    for (size_t k = 0; k < 4; ++k) {
        const auto value = Number(parts[k]);
        if (!value) return Malformed("region '" + std::string(text) + "' has a bad number");
        values[k] = *value;
    }
    if (values[2] == 0 || values[3] == 0) return Malformed("region '" + std::string(text) + "' is empty");
    region.kind = RegionKind::Pixels;
    region.x = values[0];
    region.y = values[1];
    region.width = values[2];
    region.height = values[3];
    return region;
}

std::variant<SizeRequest, Refusal> ParseSize(std::string_view text) {
    SizeRequest size;
    // Kept whole for the messages, since text loses its ^ here and its ! further down. That order
    // is also the grammar: "^!200,100" parses, but in "!^200,100" the ^ stays in the first number
    // and is refused.
    const std::string words(text);
    if (text.starts_with("^")) {
        size.upscale = true;
        text.remove_prefix(1);
    }
    if (text == "max") return size;
    if (text.starts_with("pct:")) {
        const auto value = Decimal(text.substr(4));
        if (!value || *value <= 0) return Malformed("size '" + words + "' has a bad percentage");
        // Exactly 100 needs no ^. Only a percentage can be judged here; whether a width or height
        // enlarges depends on the region's pixels, which are not known yet.
        if (*value > 100 && !size.upscale) return Malformed("size '" + words + "' enlarges without ^");
        size.kind = SizeKind::Percent;
        size.percent = *value;
        return size;
    }
    const bool fit = text.starts_with("!");
    if (fit) text.remove_prefix(1);
    const auto parts = Split(text, ',');
    if (parts.size() != 2) return Malformed("size '" + words + "' is not max, w,, ,h, pct:n, w,h or !w,h");
    // An empty side means not given, and a side that is not a number also ends as nullopt. The
    // check below tells them apart by looking at the part again: "200," has no height, "200,x" has
    // a bad one.
    const auto width = parts[0].empty() ? std::optional<uint32_t>{} : Number(parts[0]);
    const auto height = parts[1].empty() ? std::optional<uint32_t>{} : Number(parts[1]);
    if ((!parts[0].empty() && !width) || (!parts[1].empty() && !height))
        return Malformed("size '" + words + "' has a bad number");
    if ((width && *width == 0) || (height && *height == 0)) return Malformed("size '" + words + "' is empty");
    if (width && height) {
        size.kind = fit ? SizeKind::Fit : SizeKind::Exact;
        size.width = *width;
        size.height = *height;
        return size;
    }
    // Catches "," with neither side, and the fit form with only one, such as "!200,".
    if (fit || (!width && !height)) return Malformed("size '" + words + "' needs both sides");
    size.kind = width ? SizeKind::Width : SizeKind::Height;
    // The side not given is stored as 0, so kind has to be read before width or height.
    size.width = width.value_or(0);
    size.height = height.value_or(0);
    return size;
}

std::optional<Refusal> ParseRotation(std::string_view text, ImageRequest& request) {
    const std::string words(text);
    if (text.starts_with("!")) {
        request.mirror = true;
        text.remove_prefix(1);
    }
    const auto degrees = Decimal(text);
    if (!degrees || *degrees > 360) return Malformed("rotation '" + words + "' is not a number of degrees from 0 to 360");
    // Brings 360 down to 0, so that both spellings give the same rotation and the same words in
    // Canonical.
    const double turned = std::fmod(*degrees, 360.0);
    // Comparing doubles for equality is exact here, as these whole numbers have exact values: "90"
    // and "90.0" pass, "90.5" is refused.
    if (turned != 0 && turned != 90 && turned != 180 && turned != 270)
        return Malformed("rotation '" + words + "': only multiples of 90 degrees are served");
    request.rotation = static_cast<uint32_t>(turned);
    return std::nullopt;
}

std::optional<Refusal> ParseQualityFormat(std::string_view text, ImageRequest& request) {
    // The last dot divides the two, so a further dot falls to the quality: "color.x.jpg" is
    // refused for its quality "color.x", not for its format.
    const size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return Malformed("'" + std::string(text) + "' is not quality.format");
    const std::string_view quality = text.substr(0, dot), format = text.substr(dot + 1);
    if (quality == "default") {
        request.quality = Quality::Default;
    } else if (quality == "color") {
        request.quality = Quality::Color;
    } else if (quality == "gray") {
        request.quality = Quality::Gray;
    } else if (quality == "bitonal") {
        request.quality = Quality::Bitonal;
    } else {
        return Malformed("quality '" + std::string(quality) + "' is not default, color, gray or bitonal");
    }
    if (format == "jpg") {
        request.format = Format::Jpeg;
    } else if (format == "png") {
        request.format = Format::Png;
    } else if (format == "tif") {
        request.format = Format::Tiff;
    } else if (format == "webp") {
        request.format = Format::Webp;
    } else {
        return Malformed("format '" + std::string(format) + "' is not jpg, png, tif or webp");
    }
    return std::nullopt;
}

// A path of plain segments: none empty, "." or "..", none absolute.
bool PlainPath(std::string_view path) {
    if (path.empty()) return false;
    // A leading, trailing or doubled '/' leaves an empty segment, which is how absolute paths
    // fail: "/a" splits into "" and "a".
    for (const auto segment : Split(path, '/'))
        if (segment.empty() || segment == "." || segment == "..") return false;
    return true;
}

// Decodes first and looks for the page after, so "%3B2" names page 2 just as ";2" does. The path
// is checked last, on the decoded bytes without the page: "..%2Fa" is seen as "../a" and refused.
std::variant<Identifier, Refusal> ParseIdentifier(std::string_view raw) {
    std::string decoded;
    if (!DecodeSegment(raw, decoded)) return Malformed("the identifier has a bad escape");
    if (decoded.empty()) return Malformed("the identifier is empty");

    Identifier identifier;
    // Only digits after the last ';' are a page. "a;b;3" is page 3 of "a;b", while "a;b" is a path
    // of its own with the default page 1.
    if (const size_t semicolon = decoded.rfind(';'); semicolon != std::string::npos) {
        const std::string_view suffix = std::string_view(decoded).substr(semicolon + 1);
        if (!suffix.empty() && suffix.find_first_not_of("0123456789") == std::string_view::npos) {
            const auto page = Number(suffix);
            // Page 0, or a number beyond kLargestNumber, is well formed but names nothing, hence
            // 404 and not 400.
            if (!page || *page == 0) return NotFound("no page " + std::string(suffix));
            identifier.page = *page;
            // The suffix is a view into decoded, so it must not be used after this cut.
            decoded.resize(semicolon);
        }
    }
    // Short enough that written back into a URL, every byte escaped and
    // the page added, it stays within the longest path taken.
    if (decoded.size() > kLongestIdentifier) return Malformed("the identifier is too long");
    if (!PlainPath(decoded)) return NotFound("no document '" + decoded + "'");
    identifier.path = std::move(decoded);
    return identifier;
}

// "name.ext" of a single segment: the identifier and the extension checked.
std::variant<Identifier, Refusal> ParseNamed(std::string_view raw, std::string_view extension) {
    // The extension is compared before decoding and must be written unescaped. Alone it names
    // nothing, so ".jpg" is refused. The page stands before it: "a;2.jpg" leaves "a;2" for
    // ParseIdentifier.
    if (!raw.ends_with(extension) || raw.size() == extension.size())
        return NotFound("expected an identifier followed by " + std::string(extension));
    return ParseIdentifier(raw.substr(0, raw.size() - extension.size()));
}

// Moves the value into its place and returns nullopt, or hands back the refusal and leaves the
// target as it was. This lets the callers chain parsers with one if for each.
template <typename Value>
std::optional<Refusal> Take(std::variant<Value, Refusal>&& parsed, Value& into) {
    if (auto* refusal = std::get_if<Refusal>(&parsed)) return std::move(*refusal);
    into = std::move(std::get<Value>(parsed));
    return std::nullopt;
}

// The caller has already matched the first two segments, "iiif" and "3". The identifier is parsed
// before the number of segments is judged, so a bad identifier is reported first even when the
// rest is malformed too.
std::variant<Parsed, Refusal> ParseIiif(const std::vector<std::string_view>& segments) {
    Parsed parsed;
    if (segments.size() < 3) return NotFound("expected /iiif/3/{identifier}");
    if (auto refused = Take(ParseIdentifier(segments[2]), parsed.identifier)) return *refused;
    if (segments.size() == 3) {
        parsed.route = Route::InfoRedirect;
        return parsed;
    }
    // A trailing slash also makes four segments, the last one empty; it does not match here and
    // ends as a malformed image request.
    if (segments.size() == 4 && segments[3] == "info.json") {
        parsed.route = Route::Info;
        return parsed;
    }
    if (segments.size() != 7)
        return Malformed("an image request is /iiif/3/{identifier}/{region}/{size}/{rotation}/{quality}.{format}");
    std::string words[4];
    // Clients may escape characters such as ^ or the comma, so each word is decoded before its
    // parser looks for them: "%5E200%2C" reads as "^200,". The words live in this array because
    // the parsers take views.
    for (size_t k = 0; k < 4; ++k)
        if (!DecodeSegment(segments[3 + k], words[k])) return Malformed("a bad escape in the request");
    parsed.route = Route::Image;
    if (auto refused = Take(ParseRegion(words[0]), parsed.image.region)) return *refused;
    if (auto refused = Take(ParseSize(words[1]), parsed.image.size)) return *refused;
    if (auto refused = ParseRotation(words[2], parsed.image)) return *refused;
    if (auto refused = ParseQualityFormat(words[3], parsed.image)) return *refused;
    return parsed;
}

}  // namespace

bool DecodeSegment(std::string_view segment, std::string& out) {
    out.clear();
    for (size_t k = 0; k < segment.size(); ++k) {
        // As a signed char, a byte from 0x80 up would be negative and fail the control character
        // test below. Unsigned, the bytes of UTF-8 names pass; whether they form valid UTF-8 is
        // not checked.
        unsigned char c = static_cast<unsigned char>(segment[k]);
        if (c == '%') {
            // Both digits must exist: in "a%4" the escape starts at 1 and 1 + 2 is already the
            // size. On a false return out holds what was decoded so far and is not to be used.
            if (k + 2 >= segment.size()) return false;
            unsigned value = 0;
            for (size_t d = 1; d <= 2; ++d) {
                const char h = segment[k + d];
                value <<= 4;
                if (h >= '0' && h <= '9') value |= static_cast<unsigned>(h - '0');
                else if (h >= 'a' && h <= 'f') value |= static_cast<unsigned>(h - 'a' + 10);
                else if (h >= 'A' && h <= 'F') value |= static_cast<unsigned>(h - 'A' + 10);
                else return false;
            }
            c = static_cast<unsigned char>(value);
            k += 2;
        }
        // Tested after decoding, so a control character is refused whether it came raw or as an
        // escape such as %0A.
        if (c < 0x20 || c == 0x7F) return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

std::variant<Parsed, Refusal> ParseTarget(std::string_view target) {
    // Cut before the length is checked, so a long query does not count against kLongestPath.
    if (const size_t query = target.find_first_of("?#"); query != std::string_view::npos)
        target = target.substr(0, query);
    if (target.empty() || target.front() != '/') return Malformed("the request's target is not a path");
    if (target.size() > kLongestPath) return Malformed("the request's path is too long");
    // Splitting has to come before decoding: "/view/a%2Fb" must stay two segments, with the '/'
    // inside the identifier, and not become three.
    const auto segments = Split(target.substr(1), '/');
    const std::string_view first = segments.front();
    Parsed parsed;
    // The path "/" leaves one empty segment, and a fresh Parsed already stands for the listing.
    if (segments.size() == 1 && first.empty()) return parsed;
    if (first == "iiif" && segments.size() >= 2 && segments[1] == "3") return ParseIiif(segments);
    if (first == "iiif" && segments.size() >= 2 && segments[1] == "presentation") {
        // The number of segments keeps the two forms apart, so a document named "collection" still
        // has its manifest, at /iiif/presentation/collection/manifest.
        if (segments.size() == 3 && segments[2] == "collection") {
            parsed.route = Route::Collection;
            return parsed;
        }
        if (segments.size() == 4 && segments[3] == "manifest") {
            parsed.route = Route::Manifest;
            if (auto refused = Take(ParseIdentifier(segments[2]), parsed.identifier)) return *refused;
            return parsed;
        }
        return NotFound("expected /iiif/presentation/collection or /iiif/presentation/{identifier}/manifest");
    }
    if (first == "view" && segments.size() == 2) {
        parsed.route = Route::Viewer;
        if (auto refused = Take(ParseIdentifier(segments[1]), parsed.identifier)) return *refused;
        return parsed;
    }
    if (first == "thumbnail" && segments.size() == 2) {
        parsed.route = Route::Thumbnail;
        if (auto refused = Take(ParseNamed(segments[1], ".jpg"), parsed.identifier)) return *refused;
        return parsed;
    }
    if (first == "pdf" && segments.size() == 2) {
        parsed.route = Route::Pdf;
        if (auto refused = Take(ParseNamed(segments[1], ".pdf"), parsed.identifier)) return *refused;
        return parsed;
    }
    if (first == "osd" && segments.size() >= 2) {
        parsed.route = Route::ViewerFile;
        for (size_t k = 1; k < segments.size(); ++k) {
            std::string segment;
            if (!DecodeSegment(segments[k], segment)) return Malformed("a bad escape in the request");
            // A decoded '/' would pass for a separator once the segments are joined, so it is
            // refused here, while each segment is still seen alone.
            if (segment.find('/') != std::string::npos) return NotFound("no such file");
            parsed.file += (k > 1 ? "/" : "") + segment;
        }
        // Runs on the joined, decoded path, so ".." is caught even when it was sent as "%2E%2E".
        // "/osd/" joins to an empty path and is refused too.
        if (!PlainPath(parsed.file)) return NotFound("no such file");
        return parsed;
    }
    return NotFound("nothing is served at this path");
}

std::string EncodePath(std::string_view path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // Unsigned, so that u >> 4 stays within 0 to 15 as an index into hex: the byte 0xC3
        // becomes "%C3".
        const auto u = static_cast<unsigned char>(c);
        const bool unreserved = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                                u == '-' || u == '.' || u == '_' || u == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        }
    }
    return out;
}

// The page is written even when it is 1. Otherwise a path that itself ends like a page would be
// misread: "a;3" at page 1 becomes "a%3B3;1", which ParseIdentifier takes back as "a;3" and 1.
std::string EncodeIdentifier(const Identifier& identifier) {
    return EncodePath(identifier.path) + ";" + std::to_string(identifier.page);
}

// Built from the parsed values and not the text sent, so "007,0,10,10" and "7,0,10,10" give the
// same words. It covers rotation, quality and format as well, but not the document or its page,
// which a key has to add.
std::string Canonical(const ImageRequest& request) {
    std::string out;
    const auto& r = request.region;
    switch (r.kind) {
    case RegionKind::Full: out = "full"; break;
    case RegionKind::Square: out = "square"; break;
    case RegionKind::Pixels:
        out = std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
              std::to_string(r.height);
        break;
    case RegionKind::Percent:
        out = "pct:" + std::to_string(r.px) + "," + std::to_string(r.py) + "," + std::to_string(r.pwidth) + "," +
              std::to_string(r.pheight);
        break;
    }
    const auto& s = request.size;
    out += s.upscale ? "/^" : "/";
    switch (s.kind) {
    case SizeKind::Max: out += "max"; break;
    case SizeKind::Width: out += std::to_string(s.width) + ","; break;
    case SizeKind::Height: out += "," + std::to_string(s.height); break;
    case SizeKind::Percent: out += "pct:" + std::to_string(s.percent); break;
    case SizeKind::Exact: out += std::to_string(s.width) + "," + std::to_string(s.height); break;
    case SizeKind::Fit: out += "!" + std::to_string(s.width) + "," + std::to_string(s.height); break;
    }
    out += request.mirror ? "/!" : "/";
    out += std::to_string(request.rotation);
    // Indexed by the value of Quality, so the words must keep the order of that enum, and a new
    // quality needs its word at the same position.
    static const char* const qualities[] = {"default", "color", "gray", "bitonal"};
    out += "/" + std::string(qualities[static_cast<int>(request.quality)]) + "." + Extension(request.format);
    return out;
}

// The words are those ParseQualityFormat accepts, so Canonical ends in a form the parser can read
// back. A new format has to be added in both places and in MediaType.
const char* Extension(Format format) {
    switch (format) {
    case Format::Jpeg: return "jpg";
    case Format::Png: return "png";
    case Format::Tiff: return "tif";
    case Format::Webp: return "webp";
    }
    return "jpg";
}

const char* MediaType(Format format) {
    switch (format) {
    case Format::Jpeg: return "image/jpeg";
    case Format::Png: return "image/png";
    case Format::Tiff: return "image/tiff";
    case Format::Webp: return "image/webp";
    }
    return "image/jpeg";
}

}  // namespace serve
