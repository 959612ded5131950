// SPDX-License-Identifier: MIT
#include "Service.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Encode.h"
#include "Pages.h"
#include "Raster.h"

namespace serve {
namespace fs = std::filesystem;
namespace {

constexpr const char* kImageContext = "http://iiif.io/api/image/3/context.json";
constexpr const char* kLevel2 = "http://iiif.io/api/image/3/level2.json";
// Images, thumbnails and viewer pictures may be reused for a day (86400 seconds). The JSON
// documents and the PDF use the five-minute value below.
constexpr const char* kTileCaching = "public, max-age=86400";
constexpr const char* kDocumentCaching = "public, max-age=300";

// Builds the plain-text replies; the media type comes from Response's default, and no ETag or
// caching header is attached.
Response Text(int status, std::string reason) {
    Response response;
    response.status = status;
    response.body = std::move(reason) + "\n";
    return response;
}

Response From(const Refusal& refusal) { return Text(refusal.status, refusal.reason); }

// FNV-1a over the parts that decide a response's bytes.
std::string Tag(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // The cast keeps bytes above 0x7F from sign-extending where char is signed, which would
        // flip the upper bits of the hash and give the same path another tag on another platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // A tag is 16 hex digits between double quotes, 18 characters and a terminator. The quotes are
    // part of the tag as HTTP writes it, and Matches relies on them.
    char out[24];
    std::snprintf(out, sizeof out, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return out;
}

// Identifies a file's contents by path, modification time and size, so "a.jpm" with stamp 5 and
// size 900 gives "a.jpm|5|900". Rewriting the file changes the key, so cache entries made from the
// earlier contents are no longer found.
std::string StampKey(const fs::path& file, const FileStamp& stamp) {
    return file.string() + "|" + std::to_string(stamp.modified) + "|" + std::to_string(stamp.size);
}

// The header may hold a list of tags or a W/ prefix, so the tag is searched for as a substring;
// its quotes keep it from matching part of a longer one. The etag must not be empty, because an
// empty string is found in any header.
bool Matches(const std::string& ifNoneMatch, const std::string& etag) {
    return !ifNoneMatch.empty() && (ifNoneMatch == "*" || ifNoneMatch.find(etag) != std::string::npos);
}

// Every cacheable reply passes through here, so fresh and kept bodies answer If-None-Match alike.
// A 304 repeats the ETag and Cache-Control but has no body, and its type is cleared so that the
// text/plain default does not go with it.
Response Deliver(const Encoded& encoded, const RequestFacts& request, const char* caching) {
    Response response;
    response.headers = {{"ETag", encoded.etag}, {"Cache-Control", caching}};
    if (Matches(request.ifNoneMatch, encoded.etag)) {
        response.status = 304;
        response.type.clear();
        return response;
    }
    response.type = encoded.type;
    response.body = encoded.body;
    return response;
}

// A failed open or render: what names no JPM document is 404, the rest 500.
Response Failed(int status, const std::string& message) {
    if (status == JPM_ERR_NOT_JPM || status == JPM_ERR_CANNOT_OPEN || status == JPM_ERR_PAGE_NOT_FOUND)
        return Text(404, message);
    // Running into a memory or pixel limit is reported as 503, apart from the 500 below, because
    // it says nothing about whether the document is readable.
    if (status == JPM_ERR_OVER_BUDGET || status == JPM_ERR_TOO_MANY_PIXELS || status == JPM_ERR_NO_MEMORY)
        return Text(503, "the request needs more memory than the server gives one: " + message);
    return Text(500, "the document could not be read: " + message);
}

// std::to_string writes a double with six decimals, so a limit of 30 reads "30.000000 seconds".
Response TooSlow(double seconds) {
    return Text(503, "the request took longer than the server's limit of " + std::to_string(seconds) + " seconds");
}

// Gives bits per pixel. Only the default quality depends on the page; the other three force a
// depth whatever the page holds.
uint32_t DepthFor(Quality quality, const jpm_page& page) {
    switch (quality) {
    case Quality::Color: return 24;
    case Quality::Gray: return 8;
    case Quality::Bitonal: return 1;
    case Quality::Default: break;
    }
    return jpm_natural_depth(&page);
}

// The cost charged to the page cache: 1000 x 1000 pixels at 24 bits with a stride of 3000 count as
// 3,000,000 bytes plus the struct.
size_t ImageBytes(const jpm_image& image) { return image.stride * image.height + sizeof image; }

// The reduction factors of the page's levels: 1, 2, 4 ... as far as its
// JPEG 2000 objects carry resolution levels (each a level they decode at
// cheaply), and on until the page fits one tile.
std::vector<uint32_t> ScaleFactors(uint32_t width, uint32_t height, uint32_t tile, uint32_t levels) {
    // A 2000 x 3000 page with 512-pixel tiles and 2 levels gets 1, 2, 4 from its levels, then 8
    // because 3000 exceeds 512 * 4, and stops there since 3000 is below 4096. The cap of 20
    // entries ends the list at 2^19, and the 64-bit products cannot wrap.
    std::vector<uint32_t> factors{1};
    while (factors.size() < 20 && (factors.size() <= levels || uint64_t{width} > uint64_t{tile} * factors.back() ||
                                   uint64_t{height} > uint64_t{tile} * factors.back()))
        factors.push_back(factors.back() * 2);
    return factors;
}

// The result is written into links in JSON and HTML, so a Host that is empty, longer than 255
// characters or holds another character is replaced by the loopback address. The scheme is fixed
// to http; a server reached under https needs options_.baseUrl.
std::string HostBase(const std::string& host) {
    // Only a plain host name or address with a port is echoed back.
    if (host.empty() || host.size() > 255 ||
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") !=
            std::string::npos)
        return "http://127.0.0.1";
    return "http://" + host;
}

}  // namespace

// The later members are built from options_, not from the parameter, which has been moved from by
// then; options_ must therefore stay declared first in the class. A quarter of cacheBytes goes to
// encoded responses and the rest to composed pages: 256 MiB splits into 64 and 192.
Service::Service(ServiceOptions options)
    : options_(std::move(options)),
      folder_(options_.root),
      viewerFolder_(options_.viewerFiles),
      documents_(
          [&] {
              jpm_settings settings = jpm_settings_default();
              settings.max_memory = options_.documentMemory;
              return settings;
          }(),
          options_.idleDocuments),
      responses_(options_.cacheBytes / 4),
      pages_(options_.cacheBytes - options_.cacheBytes / 4) {}

// Callers append paths such as "/iiif/3/", so a configured base URL should not end in a slash.
std::string Service::BaseUrl(const RequestFacts& request) const {
    if (!options_.baseUrl.empty()) return options_.baseUrl;
    return HostBase(request.host);
}

// The entry point for a request: parses the target, hands it to the method for its route and adds
// the header common to all replies. A target that does not parse becomes a refusal without any
// document being opened.
Response Service::Handle(const RequestFacts& request) {
    const auto parsed = ParseTarget(request.target);
    Response response;
    if (const auto* refusal = std::get_if<Refusal>(&parsed)) {
        response = From(*refusal);
    } else {
        const Parsed& route = std::get<Parsed>(parsed);
        switch (route.route) {
        case Route::Listing: response = Listing(request); break;
        case Route::Image:
            // The deadline is fixed before the document is looked up, so time spent opening it or
            // waiting counts too. maxSeconds is a double and must be cast to the clock's own ticks
            // before it can be added. The other routes run without a deadline.
            response = Image(route, request,
                             std::chrono::steady_clock::now() +
                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(options_.maxSeconds)));
            break;
        case Route::Info: response = Info(route, request); break;
        case Route::InfoRedirect:
            // The bare identifier is not a document itself; the client is sent to its info.json.
            // The identifier is encoded again because the parsed one is no longer in URL form.
            response = Text(303, "see info.json");
            response.headers.emplace_back("Location", BaseUrl(request) + "/iiif/3/" +
                                                          EncodeIdentifier(route.identifier) + "/info.json");
            break;
        case Route::Manifest: response = Manifest(route, request); break;
        case Route::Collection: response = Collection(request); break;
        case Route::Viewer: response = Viewer(route, request); break;
        case Route::ViewerFile: response = ViewerFile(route); break;
        case Route::Thumbnail: response = Thumbnail(route, request); break;
        case Route::Pdf: response = Pdf(route, request); break;
        }
    }
    // Added after the switch so that refusals and errors carry it too; without it a viewer page
    // from another origin could not read the reply.
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return response;
}

// Returns the page from the cache, from another request that is already composing it, or by
// composing it here. The first request to miss registers a shared future in inFlight_, and later
// ones for the same key wait on that instead of repeating the work.
std::shared_ptr<const ComposedPage> Service::Composed(const std::string& key, jpm_document* document,
                                                      uint32_t page, uint32_t depth, uint32_t width,
                                                      uint32_t height, Deadline deadline, std::string& failure,
                                                      int& status) {
    if (auto kept = pages_.Find(key)) return kept;
    std::promise<std::shared_ptr<const ComposedPage>> made;
    std::shared_future<std::shared_ptr<const ComposedPage>> waiting;
    bool mine = false;
    {
        // Lookup and insertion happen under one lock, so two requests cannot both become the maker
        // of a key. The lock is released before waiting or composing, which leaves requests for
        // other pages free to proceed.
        const std::lock_guard lock(composing_);
        if (const auto found = inFlight_.find(key); found != inFlight_.end()) {
            waiting = found->second;
        } else {
            waiting = made.get_future().share();
            inFlight_.emplace(key, waiting);
            mine = true;
        }
    }
    // A waiter uses neither its own document nor its own deadline; it gets what the maker
    // produced. The future carries no reason for a null page, so a general decode failure is
    // reported in its place.
    if (!mine) {
        auto other = waiting.get();
        if (!other) {
            status = JPM_ERR_DECODE_FAILED;
            failure = "the page could not be composed";
        }
        return other;
    }
    jpm_page info{};
    auto composed = std::make_shared<ComposedPage>();
    status = jpm_page_info(document, page, &info);
    // The rectangle covers the full page in page pixels, while width and height are the size it is
    // composed at.
    if (status == JPM_OK)
        status = RenderWindow(document, page, Rect{0, 0, info.width, info.height}, Extent{width, height}, depth,
                              deadline, *composed);
    std::shared_ptr<const ComposedPage> result;
    // The page goes into the cache before the key leaves inFlight_ below. Erasing first would open
    // a gap in which a new request finds neither and composes the page again.
    if (status == JPM_OK) {
        result = composed;
        pages_.Keep(key, result, ImageBytes(composed->image));
    } else {
        // A stopped render leaves the text empty; the caller recognises it by status and words the
        // reply itself.
        failure = status == JPM_ERR_STOPPED ? "" : jpm_last_error(document);
    }
    // The promise is fulfilled on failure as well, with null, since the waiting requests block
    // until it has a value.
    made.set_value(result);
    const std::lock_guard lock(composing_);
    inFlight_.erase(key);
    return result;
}

// Allocates the image, then lets the library deliver it row by row through a callback, which is
// what allows a render to be stopped midway. On success `into` owns the pixels and frees them in
// its destructor; on failure they are released here.
int Service::RenderWindow(jpm_document* document, uint32_t page, const Rect& rect, Extent out, uint32_t depth,
                          Deadline deadline, ComposedPage& into) {
    jpm_image& image = into.image;
    // The stride is rounded up to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes at 1 bit and
    // 30 bytes at 24 bits.
    image = jpm_image{out.width, out.height, (size_t{out.width} * depth + 7) / 8, depth, nullptr};
    // At least one byte is requested because malloc(0) may return null, which would be mistaken
    // for lack of memory.
    image.data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(image.stride * out.height, 1)));
    if (!image.data) return JPM_ERR_NO_MEMORY;
    struct Progress {
        jpm_image* image;
        Deadline deadline;
    } progress{&image, deadline};
    // The lambda captures nothing so that it can convert to a plain function pointer; its state
    // arrives through `user`. A nonzero result ends the render.
    const auto keep = [](void* user, const jpm_row* row) {
        auto& made = *static_cast<Progress*>(user);
        // A row beyond the image or shorter than the stride would make the copy below run out of
        // bounds, so the render is ended instead.
        if (row->index >= made.image->height || row->bytes < made.image->stride) return 1;
        std::memcpy(made.image->data + size_t{row->index} * made.image->stride, row->pixels, made.image->stride);
        // Between rows the request's time is checked: a render past it stops.
        return std::chrono::steady_clock::now() >= made.deadline ? 1 : 0;
    };
    auto options = jpm_render_options_default();
    options.depth = depth;
    const int status = jpm_render_region_rows(document, page, rect.x, rect.y, rect.width, rect.height, out.width,
                                              out.height, &options, keep, &progress);
    if (status != JPM_OK) jpm_image_free(&image);
    return status;
}

// Shared by the routes that need an open document. An unknown path and a document that fails to
// open both come back as a finished Response, which callers return as it is.
Service::Lookup Service::Find(const std::string& path) {
    auto file = folder_.Document(path);
    if (!file) return Text(404, "no document '" + path + "'");
    auto opened = documents_.Take(*file);
    if (opened.status != JPM_OK) return Failed(opened.status, opened.message);
    return Found{std::move(*file), std::move(opened.lease)};
}

// Works from cheap steps to costly ones: resolve the geometry, answer from the ETag or the
// response cache, plan, and only then render, turn and encode. Moving a check below the render
// would keep the result but waste the work.
Response Service::Image(const Parsed& parsed, const RequestFacts& request, Deadline deadline) {
    auto found = Find(parsed.identifier.path);
    if (auto* refusal = std::get_if<Response>(&found)) return std::move(*refusal);
    // These names refer into `found`, so the lease, and with it the document pointer, lasts until
    // the method returns.
    auto& [file, lease] = std::get<Found>(found);
    jpm_document* document = lease.get();
    const uint32_t pageNumber = parsed.identifier.page;
    jpm_page page{};
    if (const int status = jpm_page_info(document, pageNumber, &page); status != JPM_OK)
        return Failed(status, jpm_last_error(document));

    const auto region = ResolveRegion(parsed.image.region, page.width, page.height);
    if (const auto* refusal = std::get_if<Refusal>(&region)) return From(*refusal);
    const Rect rect = std::get<Rect>(region);
    // The size is resolved against the region, not the page, so a percentage or a missing side
    // follows the shape of the cut.
    const auto sized = ResolveSize(parsed.image.size, rect.width, rect.height, options_.limits);
    if (const auto* refusal = std::get_if<Refusal>(&sized)) return From(*refusal);
    const Extent out = std::get<Extent>(sized);
    // WebP's own format limit. Both sides are tested, so a quarter turn that swaps them later
    // cannot break it.
    if (parsed.image.format == Format::Webp && (out.width > 16383 || out.height > 16383))
        return Text(400, "WebP holds at most 16383 pixels a side");
    const uint32_t depth = DepthFor(parsed.image.quality, page);

    const std::string source = StampKey(file, lease.stamp()) + "|" + std::to_string(pageNumber);
    // Built from resolved pixels, so the key names the exact window and output size along with the
    // depth and the request's canonical form. The file's stamp and page number come first through
    // `source`.
    const std::string key = source + "|" + std::to_string(rect.x) + "," + std::to_string(rect.y) + "," +
                            std::to_string(rect.width) + "," + std::to_string(rect.height) + "|" +
                            std::to_string(out.width) + "," + std::to_string(out.height) + "|" +
                            std::to_string(depth) + "|" + Canonical(parsed.image);
    // The tag is made from the key rather than the encoded bytes, so a conditional request can be
    // answered with 304 before anything is rendered.
    const std::string etag = Tag(key);
    if (Matches(request.ifNoneMatch, etag))
        return Deliver(Encoded{MediaType(parsed.image.format), {}, etag}, request, kTileCaching);
    if (const auto kept = responses_.Find(key)) return Deliver(*kept, request, kTileCaching);

    jpm_region_plan plan{};
    if (const int status = jpm_plan_region(document, pageNumber, rect.x, rect.y, rect.width, rect.height,
                                           out.width, out.height, &plan);
        status != JPM_OK)
        return Text(400, jpm_last_error(document));
    // What is limited is the size the whole page is composed at, not the output: a small window at
    // high magnification can imply a huge page. By default the limit is 209,715,200 pixels, so
    // 14000 x 14000 passes and 15000 x 15000 is refused.
    const uint64_t composedPixels = uint64_t{plan.page_width} * plan.page_height;
    if (composedPixels > options_.maxComposedPixels)
        return Text(400, "the request composes the page at " + std::to_string(plan.page_width) + " x " +
                             std::to_string(plan.page_height) + ", beyond the server's limit of " +
                             std::to_string(options_.maxComposedPixels) + " pixels");

    Raster raster;
    const uint64_t pageBytes = composedPixels * (depth == 24 ? 3 : depth == 8 ? 1 : 1);
    const bool whole = rect.width == page.width && rect.height == page.height;
    // Only partial windows of pages that take at most a quarter of the page cache use the shared
    // path, so one page cannot fill it. With 192 MiB that is 48 MiB: a 4000 x 4000 color page
    // qualifies at 48,000,000 bytes, a 4100 x 4100 one does not. Other requests render just their
    // window.
    if (!whole && pageBytes <= pages_.capacity() / 4) {
        // Windows of the same composed page follow one another (tiles of
        // a level): the page is made once and each window cut from it.
        std::string failure;
        int status = JPM_OK;
        // The key leaves out the rectangle on purpose: all tiles cut at the same depth and
        // composed size share it, ending for example in "|24|1000x1500".
        const auto composed = Composed(source + "|" + std::to_string(depth) + "|" + std::to_string(plan.page_width) +
                                           "x" + std::to_string(plan.page_height),
                                       document, pageNumber, depth, plan.page_width, plan.page_height, deadline,
                                       failure, status);
        if (!composed) return status == JPM_ERR_STOPPED ? TooSlow(options_.maxSeconds) : Failed(status, failure);
        // plan.x and plan.y place the window within the composed page. The shared pointer keeps
        // that page alive during the cut even if the cache drops it meanwhile.
        raster = FromImage(composed->image, plan.x, plan.y, out.width, out.height);
    } else {
        ComposedPage window;
        if (const int status = RenderWindow(document, pageNumber, rect, out, depth, deadline, window);
            status != JPM_OK)
            return status == JPM_ERR_STOPPED ? TooSlow(options_.maxSeconds) : Failed(status, jpm_last_error(document));
        raster = FromImage(window.image, 0, 0, out.width, out.height);
    }
    // Turning comes after the cut, so a kept page serves windows of any rotation, mirroring or
    // format.
    raster = Turned(raster, parsed.image.mirror, parsed.image.rotation);
    auto bytes = Encode(raster, parsed.image.format);
    if (!bytes) return Text(500, std::string("the image could not be written as ") + Extension(parsed.image.format));
    auto encoded = std::make_shared<Encoded>(Encoded{MediaType(parsed.image.format), std::move(*bytes), etag});
    // The key's length is counted with the body, so many tiny responses still weigh on the cache.
    responses_.Keep(key, encoded, encoded->body.size() + key.size());
    Response response = Deliver(*encoded, request, kTileCaching);
    response.headers.emplace_back("Link", std::string("<") + kLevel2 + ">;rel=\"profile\"");
    return response;
}

// Describes one page for image viewers. The limits it advertises are the ones Image passes to
// ResolveSize, and the sizes are filtered by them too, so a client is not offered a size over
// those limits.
Response Service::Info(const Parsed& parsed, const RequestFacts& request) {
    auto found = Find(parsed.identifier.path);
    if (auto* refusal = std::get_if<Response>(&found)) return std::move(*refusal);
    auto& [file, lease] = std::get<Found>(found);
    jpm_page page{};
    if (const int status = jpm_page_info(lease.get(), parsed.identifier.page, &page); status != JPM_OK)
        return Failed(status, jpm_last_error(lease.get()));
    const std::string base = BaseUrl(request);
    nlohmann::ordered_json info;
    info["@context"] = kImageContext;
    info["id"] = base + "/iiif/3/" + EncodeIdentifier(parsed.identifier);
    info["type"] = "ImageService3";
    info["protocol"] = "http://iiif.io/api/image";
    info["profile"] = "level2";
    info["width"] = page.width;
    info["height"] = page.height;
    info["maxWidth"] = options_.limits.maxWidth;
    info["maxHeight"] = options_.limits.maxHeight;
    info["maxArea"] = options_.limits.maxArea;
    uint32_t levels = 0;
    if (const int status = jpm_resolution_levels(lease.get(), parsed.identifier.page, &levels); status != JPM_OK)
        return Failed(status, jpm_last_error(lease.get()));
    const auto factors = ScaleFactors(page.width, page.height, options_.tileSize, levels);
    nlohmann::ordered_json sizes = nlohmann::ordered_json::array();
    // Walked backwards so that sizes run from smallest to largest, while the tile factors keep
    // their rising order.
    for (auto factor = factors.rbegin(); factor != factors.rend(); ++factor) {
        // Division rounds up, so a partial last pixel still counts: a width of 1001 at factor 2
        // gives 501.
        const uint32_t w = (page.width + *factor - 1) / *factor, h = (page.height + *factor - 1) / *factor;
        if (w <= options_.limits.maxWidth && h <= options_.limits.maxHeight && uint64_t{w} * h <= options_.limits.maxArea)
            sizes.push_back({{"width", w}, {"height", h}});
    }
    info["sizes"] = sizes;
    info["tiles"] = nlohmann::ordered_json::array(
        {{{"width", options_.tileSize}, {"height", options_.tileSize}, {"scaleFactors", factors}}});
    info["extraQualities"] = {"color", "gray", "bitonal"};
    info["extraFormats"] = {"png", "tif", "webp"};
    info["extraFeatures"] = {"mirroring", "regionByPct", "regionSquare", "rotationBy90s", "sizeByConfinedWh",
                             "sizeByPct", "sizeByWh", "sizeUpscaling", "cors", "jsonldMediaType",
                             "profileLinkHeader", "baseUriRedirect"};
    // The JSON-LD type is sent only to clients whose Accept names it; others get plain JSON with
    // the same body.
    Encoded encoded{request.accept.find("application/ld+json") != std::string::npos
                        ? std::string("application/ld+json;profile=\"") + kImageContext + "\""
                        : "application/json",
                    info.dump(2), {}};
    // The type is hashed as well, so the two media types have different tags. The body contains
    // the base URL, so another Host also changes the tag.
    encoded.etag = Tag(StampKey(file, lease.stamp()) + encoded.type + encoded.body);
    Response response = Deliver(encoded, request, kDocumentCaching);
    response.headers.emplace_back("Link", std::string("<") + kLevel2 + ">;rel=\"profile\"");
    return response;
}

Response Service::Manifest(const Parsed& parsed, const RequestFacts& request) {
    auto found = Find(parsed.identifier.path);
    if (auto* refusal = std::get_if<Response>(&found)) return std::move(*refusal);
    auto& [file, lease] = std::get<Found>(found);
    std::vector<jpm_page> pages;
    uint32_t count = 0;
    if (const int status = jpm_pages_held(lease.get(), &count); status != JPM_OK)
        return Failed(status, jpm_last_error(lease.get()));
    // A page that cannot be described ends the sequence there.
    for (uint32_t n = 1; n <= count && n <= 100000; ++n) {
        jpm_page page{};
        if (jpm_page_info(lease.get(), n, &page) != JPM_OK) break;
        pages.push_back(page);
    }
    // Reached when the document holds no pages or the first one cannot be described; the answer is
    // then 404.
    if (pages.empty()) return Failed(JPM_ERR_PAGE_NOT_FOUND, jpm_last_error(lease.get()));
    Encoded encoded{"application/ld+json;profile=\"http://iiif.io/api/presentation/3/context.json\"",
                    ManifestJson(BaseUrl(request), parsed.identifier.path, pages), {}};
    if (request.accept.find("application/ld+json") == std::string::npos) encoded.type = "application/json";
    encoded.etag = Tag(StampKey(file, lease.stamp()) + encoded.type + encoded.body);
    return Deliver(encoded, request, kDocumentCaching);
}

// Opens no document. The tag covers the body alone, as no single file stands behind it; adding or
// removing a document changes the list and so the tag.
Response Service::Collection(const RequestFacts& request) {
    Encoded encoded{"application/json", CollectionJson(BaseUrl(request), folder_.Documents()), {}};
    encoded.etag = Tag(encoded.body);
    return Deliver(encoded, request, kDocumentCaching);
}

// Opens each document in turn to count its pages, and leaves out those that fail so that one bad
// file does not spoil the list. Each lease ends with its loop pass.
Response Service::Listing(const RequestFacts& request) {
    std::vector<ListedDocument> listed;
    for (const auto& identifier : folder_.Documents()) {
        const auto file = folder_.Document(identifier);
        if (!file) continue;
        auto opened = documents_.Take(*file);
        uint32_t count = 0;
        if (opened.status != JPM_OK || jpm_pages_held(opened.lease.get(), &count) != JPM_OK) continue;
        listed.push_back({identifier, count});
    }
    Response response;
    response.type = "text/html; charset=utf-8";
    response.body = ListingHtml(BaseUrl(request), listed);
    response.headers = {{"Cache-Control", "no-cache"}};
    return response;
}

Response Service::Viewer(const Parsed& parsed, const RequestFacts& request) {
    auto found = Find(parsed.identifier.path);
    if (auto* refusal = std::get_if<Response>(&found)) return std::move(*refusal);
    auto& [file, lease] = std::get<Found>(found);
    uint32_t count = 0;
    if (const int status = jpm_pages_held(lease.get(), &count); status != JPM_OK)
        return Failed(status, jpm_last_error(lease.get()));
    // The page is checked against the count here because this route never asks for the page's
    // description, which is where Image and Info would fail.
    if (parsed.identifier.page > count) return Failed(JPM_ERR_PAGE_NOT_FOUND, "no page " + std::to_string(parsed.identifier.page));
    Response response;
    response.type = "text/html; charset=utf-8";
    response.body = ViewerHtml(BaseUrl(request), parsed.identifier.path, count, parsed.identifier.page);
    response.headers = {{"Cache-Control", "no-cache"}};
    return response;
}

// Serves from its own folder, apart from the documents, and reads the file whole into memory. The
// type follows the extension with case respected, so ".JS" is sent as application/octet-stream.
Response Service::ViewerFile(const Parsed& parsed) {
    if (!viewerFolder_.valid()) return Text(404, "the viewer's files are not installed (scripts/install-deps)");
    const auto file = viewerFolder_.File(parsed.file);
    if (!file) return Text(404, "no such file");
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Response response;
    const std::string extension = file->extension().string();
    response.type = extension == ".js"    ? "text/javascript"
                    : extension == ".png" ? "image/png"
                    : extension == ".svg" ? "image/svg+xml"
                    : extension == ".map" ? "application/json"
                                          : "application/octet-stream";
    response.body = bytes.str();
    response.headers = {{"Cache-Control", "public, max-age=86400"}};
    return response;
}

Response Service::Thumbnail(const Parsed& parsed, const RequestFacts& request) {
    auto found = Find(parsed.identifier.path);
    if (auto* refusal = std::get_if<Response>(&found)) return std::move(*refusal);
    auto& [file, lease] = std::get<Found>(found);
    jpm_document* document = lease.get();
    const uint32_t number = parsed.identifier.page;
    // The prefix keeps thumbnails apart from the image and PDF entries that share responses_.
    const std::string key = "thumbnail|" + StampKey(file, lease.stamp()) + "|" + std::to_string(number);
    if (const auto kept = responses_.Find(key)) return Deliver(*kept, request, kTileCaching);
    jpm_page page{};
    if (const int status = jpm_page_info(document, number, &page); status != JPM_OK)
        return Failed(status, jpm_last_error(document));
    ComposedPage picture;
    // The page's own thumbnail when it holds one, else the page composed small.
    int status = page.has_thumbnail ? jpm_stamp(document, number, &picture.image) : JPM_ERR_NO_THUMBNAIL;
    // Any failure to get the stored thumbnail leads here, not just its absence, so a damaged one
    // is replaced by a composed picture.
    if (status != JPM_OK) {
        const Extent size = ThumbnailSize(page.width, page.height);
        auto options = jpm_render_options_default();
        // A bitonal page is rendered in 8-bit gray, which lets the reduced picture hold shades
        // between black and white.
        options.depth = jpm_natural_depth(&page) == 1 ? 8 : 0;
        status = jpm_render_region(document, number, 0, 0, page.width, page.height, size.width, size.height, &options,
                                   &picture.image);
    }
    if (status != JPM_OK) return Failed(status, jpm_last_error(document));
    auto bytes = Encode(FromImage(picture.image, 0, 0, picture.image.width, picture.image.height), Format::Jpeg);
    if (!bytes) return Text(500, "the thumbnail could not be written");
    auto encoded = std::make_shared<Encoded>(Encoded{"image/jpeg", std::move(*bytes), Tag(key)});
    responses_.Keep(key, encoded, encoded->body.size() + key.size());
    return Deliver(*encoded, request, kTileCaching);
}

// Works on the file's path instead of a leased document, since jpm_write_pdf takes paths. The
// stamp is therefore read from the file directly.
Response Service::Pdf(const Parsed& parsed, const RequestFacts& request) {
    const auto file = folder_.Document(parsed.identifier.path);
    if (!file) return Text(404, "no document '" + parsed.identifier.path + "'");
    const std::string key = "pdf|" + StampKey(*file, StampOf(*file));
    if (const auto kept = responses_.Find(key)) return Deliver(*kept, request, kDocumentCaching);
    std::string temporary = (fs::temp_directory_path() / "jpm-serve-XXXXXX.pdf").string();
    // mkstemps replaces the six X's in the string itself, and 4 is the length of ".pdf"; a
    // different suffix needs a different number. The descriptor is closed at once because the PDF
    // is written by name.
    const int descriptor = ::mkstemps(temporary.data(), 4);
    if (descriptor < 0) return Text(500, "no temporary file for the PDF");
    ::close(descriptor);
    const std::string input = file->string();
    const char* inputs[] = {input.c_str()};
    const int status = jpm_write_pdf(inputs, 1, temporary.c_str(), nullptr);
    std::string bytes;
    if (status == JPM_OK) {
        std::ifstream in(temporary, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        bytes = read.str();
    }
    // The message is copied before the cleanup, and the temporary file is removed on success and
    // failure alike. The error_code overload keeps a failed removal from throwing away a finished
    // PDF.
    const std::string words = jpm_open_error();
    std::error_code ignored;
    fs::remove(temporary, ignored);
    if (status != JPM_OK) return Failed(status, words);
    auto encoded = std::make_shared<Encoded>(Encoded{"application/pdf", std::move(bytes), Tag(key)});
    responses_.Keep(key, encoded, encoded->body.size() + key.size());
    return Deliver(*encoded, request, kDocumentCaching);
}

}  // namespace serve
