// SPDX-License-Identifier: MIT
// The server's request grammar on any target: every parse ends in a route
// or a refusal with a reason, every region resolved lies inside its page,
// every size within the limits, and an identifier written into a URL reads
// back as itself.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "Geometry.h"
#include "Request.h"

namespace {

// Parses the input as a request target and aborts through Fail when the result breaks a rule.
// Image requests go on to CheckImage, which resolves the region and then the size against several
// page shapes. For routes that name a document, the identifier's path is checked by PlainSegments
// and then encoded into a new target, which must parse back to the same path and page.
[[noreturn]] void Fail(const char* what, std::string_view target) {
    std::fprintf(stderr, "fuzz_request: %s for \"%.*s\"\n", what, static_cast<int>(target.size()), target.data());
    std::abort();
}

// Segments none of which is empty, "." or "..": nothing that leaves a folder.
bool PlainSegments(std::string_view path) {
    size_t start = 0;
    while (true) {
        const size_t end = path.find('/', start);
        // A trailing slash leaves start equal to the length, where substr gives an empty view, so
        // "a/" is rejected like "a//b" and the empty path. A name such as "..a" passes, since only
        // whole segments are compared.
        const std::string_view segment = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

void CheckImage(const serve::ImageRequest& image, std::string_view target) {
    // The area limit, 6291456, is below 4000 * 3000 = 12000000, so a size can meet both side
    // limits and still be too large.
    const serve::Limits limits{4000, 3000, uint64_t{6} << 20};
    // The thin pages test rounding: bringing 7 x 60000 down to a height of 3000 divides by 20 and
    // leaves a width of 0.35, which must not come out as 0.
    static constexpr uint32_t kPages[][2] = {{1, 1}, {2480, 3508}, {7, 60000}, {65535, 3}};
    for (const auto& page : kPages) {
        const auto region = serve::ResolveRegion(image.region, page[0], page[1]);
        if (const auto* refused = std::get_if<serve::Refusal>(&region)) {
            if (refused->status != 400 || refused->reason.empty()) Fail("a region refused without 400 and a reason", target);
            continue;
        }
        const auto rect = std::get<serve::Rect>(region);
        // The position is tested first so that the subtractions cannot wrap below zero.
        // Subtracting also avoids a sum of x and width that might overflow: on a page 7 wide, x =
        // 5 allows a width of at most 2.
        if (rect.width == 0 || rect.height == 0 || rect.x >= page[0] || rect.y >= page[1] ||
            rect.width > page[0] - rect.x || rect.height > page[1] - rect.y)
            Fail("a region outside its page", target);
        // The size is resolved against the region just found, not against the page.
        const auto size = serve::ResolveSize(image.size, rect.width, rect.height, limits);
        if (const auto* refused = std::get_if<serve::Refusal>(&size)) {
            if (refused->status != 400 || refused->reason.empty()) Fail("a size refused without 400 and a reason", target);
            continue;
        }
        const auto out = std::get<serve::Extent>(size);
        if (out.width == 0 || out.height == 0 || out.width > limits.maxWidth || out.height > limits.maxHeight ||
            uint64_t{out.width} * out.height > limits.maxArea)
            Fail("a size outside the limits", target);
        if (!image.size.upscale && (out.width > rect.width || out.height > rect.height))
            Fail("a size larger than its region without ^", target);
    }
    (void)serve::Canonical(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const auto parsed = serve::ParseTarget(target);
    if (const auto* refused = std::get_if<serve::Refusal>(&parsed)) {
        // A refusal is a valid outcome as long as it carries one of these two codes and a reason;
        // nothing further can be checked then.
        if ((refused->status != 400 && refused->status != 404) || refused->reason.empty())
            Fail("a refusal without 400 or 404 and a reason", target);
        return 0;
    }
    const auto& route = std::get<serve::Parsed>(parsed);
    if (route.route == serve::Route::Image) CheckImage(route.image, target);
    const serve::Identifier& identifier = route.identifier;
    // These three routes are left out because the checks below need an identifier with a path and
    // a page.
    if (route.route != serve::Route::Listing && route.route != serve::Route::Collection &&
        route.route != serve::Route::ViewerFile) {
        if (identifier.path.empty() || identifier.page == 0 || !PlainSegments(identifier.path))
            Fail("an identifier that escapes or names no page", target);
        // The info form is used whatever route was parsed, since it needs only the identifier. The
        // page number travels inside the encoded identifier and must survive the trip as well.
        const auto again = serve::ParseTarget("/iiif/3/" + serve::EncodeIdentifier(identifier) + "/info.json");
        const auto* back = std::get_if<serve::Parsed>(&again);
        if (!back || back->route != serve::Route::Info || back->identifier.path != identifier.path ||
            back->identifier.page != identifier.page)
            Fail("an identifier that does not read back", target);
    }
    return 0;
}
