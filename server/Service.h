// SPDX-License-Identifier: MIT
// What the server answers, independent of the HTTP library: a request's
// target and the few headers that matter in, a status, type, body and
// headers out.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <future>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Cache.h"
#include "DocumentPool.h"
#include "Folder.h"
#include "Geometry.h"
#include "Request.h"

namespace serve {

struct ServiceOptions {
    std::filesystem::path root;
    std::string baseUrl;              // empty: http:// and the request's Host
    size_t cacheBytes = size_t{256} << 20;
    Limits limits{10000, 10000, uint64_t{40} << 20};
    uint64_t maxComposedPixels = uint64_t{200} << 20;  // of the page one request composes
    uint64_t documentMemory = uint64_t{2} << 30;       // each open document's budget
    uint32_t tileSize = 512;
    size_t idleDocuments = 8;  // per file
    double maxSeconds = 30;    // a render still going after this is stopped (503)
    std::filesystem::path viewerFiles;  // OpenSeadragon's build folder
};

struct RequestFacts {
    std::string target;       // as sent
    std::string ifNoneMatch;
    std::string accept;
    std::string host;         // the Host header
};

struct Response {
    int status = 200;
    std::string type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A composed page kept for the windows cut from it.
struct ComposedPage {
    jpm_image image{};
    ComposedPage() = default;
    ComposedPage(const ComposedPage&) = delete;
    ComposedPage& operator=(const ComposedPage&) = delete;
    ~ComposedPage() { jpm_image_free(&image); }
};

struct Encoded {
    std::string type;
    std::string body;
    std::string etag;
};

class Service {
public:
    explicit Service(ServiceOptions options);
    bool valid() const { return folder_.valid(); }
    Response Handle(const RequestFacts& request);

private:
    std::string BaseUrl(const RequestFacts& request) const;
    // The document a path names, leased from the pool, or the response that
    // says why there is none.
    struct Found {
        std::filesystem::path file;
        Lease lease;
    };
    using Lookup = std::variant<Found, Response>;
    Lookup Find(const std::string& path);
    using Deadline = std::chrono::steady_clock::time_point;
    Response Image(const Parsed& parsed, const RequestFacts& request, Deadline deadline);
    // Renders a window into `into` row by row, stopping at the deadline.
    int RenderWindow(jpm_document* document, uint32_t page, const Rect& rect, Extent out, uint32_t depth,
                     Deadline deadline, ComposedPage& into);
    Response Info(const Parsed& parsed, const RequestFacts& request);
    Response Manifest(const Parsed& parsed, const RequestFacts& request);
    Response Collection(const RequestFacts& request);
    Response Listing(const RequestFacts& request);
    Response Viewer(const Parsed& parsed, const RequestFacts& request);
    Response ViewerFile(const Parsed& parsed);
    Response Thumbnail(const Parsed& parsed, const RequestFacts& request);
    Response Pdf(const Parsed& parsed, const RequestFacts& request);

    // The composed page of `key`, made once however many requests want it
    // at the same time; null with `failure` set when it could not be.
    std::shared_ptr<const ComposedPage> Composed(const std::string& key, jpm_document* document, uint32_t page,
                                                 uint32_t depth, uint32_t width, uint32_t height,
                                                 Deadline deadline, std::string& failure, int& status);

    ServiceOptions options_;
    Folder folder_;
    Folder viewerFolder_;
    DocumentPool documents_;
    Cache<Encoded> responses_;
    Cache<ComposedPage> pages_;
    std::mutex composing_;
    std::map<std::string, std::shared_future<std::shared_ptr<const ComposedPage>>> inFlight_;
};

}  // namespace serve
