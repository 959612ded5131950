// SPDX-License-Identifier: MIT
// The Image API by its grammar: a table of requests, each with the status
// it must get and, for images, the pixels it must hold, cut here from
// `jpm render`'s output of the whole page (at the page's size or at the
// level's width) and turned here; gray and bitonal against libjpm's
// renders at those depths.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <fstream>
#include <functional>
#include <unistd.h>

#include <jpm/jpm.hpp>
#include <nlohmann/json.hpp>

#include "Geometry.h"
#include "ServerFixture.h"

namespace servetest {
namespace {

// The sample's page 1 at `depth` through libjpm, one byte a sample.
Pixels RenderedByLibrary(const fs::path& file, uint32_t depth) {
    auto document = jpm::Document::Open(file.string());
    if (!document) return {};
    auto options = jpm::DefaultRenderOptions();
    options.depth = depth;
    auto image = document->RenderImage(1, options);
    if (!image) return {};
    Pixels pixels;
    pixels.width = image->width();
    pixels.height = image->height();
    pixels.channels = 1;
    pixels.samples.resize(size_t(pixels.width) * pixels.height);
    for (uint32_t y = 0; y < pixels.height; ++y) {
        const auto row = image->row(y);
        for (uint32_t x = 0; x < pixels.width; ++x)
            pixels.samples[size_t(y) * pixels.width + x] =
                depth == 8 ? row[x] : ((row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
    }
    return pixels;
}

Pixels ReadTiff(const std::string& bytes) {
    const fs::path file = fs::temp_directory_path() / ("jpm-serve-tiff-" + std::to_string(::getpid()) + ".tif");
    std::ofstream(file, std::ios::binary) << bytes;
    Pixels pixels;
    if (TIFF* tiff = TIFFOpen(file.c_str(), "r")) {
        uint32_t width = 0, height = 0;
        uint16_t channels = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
        pixels = Pixels{width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
        for (uint32_t y = 0; y < height; ++y)
            if (TIFFReadScanline(tiff, pixels.samples.data() + size_t(y) * width * channels, y, 0) < 0) pixels = {};
        TIFFClose(tiff);
    }
    fs::remove(file);
    return pixels;
}

struct Case {
    std::string target;
    int status;
    std::string type;  // for 200
    // The pixels expected (PNG and TIFF responses), or none to check the size only.
    std::function<Pixels()> expected;
    uint32_t width = 0, height = 0;  // when no pixels are expected
};

class ImageApi : public ServedFolder {};

TEST_F(ImageApi, RequestsGetTheirStatusAndPixels) {
    const auto full = [] { return RenderedByCommand(sample_, 1); };
    const auto level = [](uint32_t width) { return [width] { return RenderedByCommand(sample_, 1, width); }; };
    const auto cut = [](std::function<Pixels()> whole, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                        bool mirror = false, uint32_t rotation = 0) {
        return [=] { return Window(whole(), x, y, w, h, mirror, rotation); };
    };
    const std::string png = "image/png";
    const std::vector<Case> cases = {
        // Regions at the page's own size.
        {"/iiif/3/sample/0,0,512,512/max/0/default.png", 200, png, cut(full, 0, 0, 512, 512)},
        {"/iiif/3/sample;1/1013,1501,333,77/max/0/color.png", 200, png, cut(full, 1013, 1501, 333, 77)},
        {"/iiif/3/sample/2300,3400,500,500/max/0/default.png", 200, png, cut(full, 2300, 3400, 180, 108)},
        {"/iiif/3/sample/pct:10,20,30,10/max/0/default.png", 200, png, cut(full, 248, 702, 744, 350)},
        {"/iiif/3/sample/square/max/0/default.png", 200, png, cut(full, 0, 514, 2480, 2480)},
        {"/iiif/3/sample;2/0,0,600,400/max/0/default.png", 200, png,
         cut([] { return RenderedByCommand(sample_, 2); }, 0, 0, 600, 400)},
        {"/iiif/3/sub%2Ftwo%20words/203,2731,517,611/max/0/default.png", 200, png, cut(full, 203, 2731, 517, 611)},
        {"/iiif/3/inside/0,0,64,64/max/0/default.png", 200, png, cut(full, 0, 0, 64, 64)},
        // Sizes: the whole page at a quarter in every form that says so.
        {"/iiif/3/sample/full/620,/0/default.png", 200, png, level(620)},
        {"/iiif/3/sample/full/,877/0/default.png", 200, png, level(620)},
        {"/iiif/3/sample/full/pct:25/0/default.png", 200, png, level(620)},
        {"/iiif/3/sample/full/!620,2000/0/default.png", 200, png, level(620)},
        {"/iiif/3/sample/full/620,877/0/default.png", 200, png, level(620)},
        // Tiles of levels, an edge tile among them.
        {"/iiif/3/sample/1024,1024,1024,1024/512,/0/default.png", 200, png, cut(level(1240), 512, 512, 512, 512)},
        {"/iiif/3/sample/2048,2048,432,1460/54,/0/default.png", 200, png, cut(level(310), 256, 256, 54, 183)},
        {"/iiif/3/sample/2048,0,432,2048/108,/0/default.png", 200, png, cut(level(620), 512, 0, 108, 512)},
        // Turns and mirrors.
        {"/iiif/3/sample/200,2748,300,200/max/90/default.png", 200, png, cut(full, 200, 2748, 300, 200, false, 90)},
        {"/iiif/3/sample/200,2748,300,200/max/180/default.png", 200, png, cut(full, 200, 2748, 300, 200, false, 180)},
        {"/iiif/3/sample/200,2748,300,200/max/!0/default.png", 200, png, cut(full, 200, 2748, 300, 200, true, 0)},
        {"/iiif/3/sample/200,2748,300,200/max/!270/default.png", 200, png, cut(full, 200, 2748, 300, 200, true, 270)},
        // Qualities and formats.
        {"/iiif/3/sample/300,2700,400,300/max/0/gray.png", 200, png,
         [] { return Window(RenderedByLibrary(sample_, 8), 300, 2700, 400, 300); }},
        {"/iiif/3/sample/1013,1501,333,77/max/0/bitonal.png", 200, png,
         [] { return Window(RenderedByLibrary(sample_, 1), 1013, 1501, 333, 77); }},
        {"/iiif/3/sample/200,2748,300,200/max/0/default.tif", 200, "image/tiff", cut(full, 200, 2748, 300, 200)},
        {"/iiif/3/sample/0,0,512,512/max/0/default.jpg", 200, "image/jpeg", nullptr, 512, 512},
        {"/iiif/3/sample/0,0,512,512/256,/0/default.webp", 200, "image/webp", nullptr, 256, 256},
        {"/iiif/3/sample/0,0,100,100/^200,/0/default.jpg", 200, "image/jpeg", nullptr, 200, 200},
        {"/iiif/3/sample/full/^max/0/default.jpg", 200, "image/jpeg", nullptr, 3850, 5446},
        // Malformed: 400.
        {"/iiif/3/sample/0,0,0,10/max/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/-1,0,10,10/max/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/1,2,3/max/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/2480,0,10,10/max/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/pct:0,0,0,5/max/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/pct:1e3,0,5,5/max/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/full/0,/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/full/3000,/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/full/pct:101/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/full/!100,/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/full/,/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/full/^5000,/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/full/max/45/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/full/max/abc/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample/full/max/0/sepia.jpg", 400, "", nullptr},
        {"/iiif/3/sample/full/max/0/default.gif", 400, "", nullptr},
        {"/iiif/3/sample/full/max/0/default", 400, "", nullptr},
        {"/iiif/3/sample/full/max/0", 400, "", nullptr},
        {"/iiif/3/sam%zzple/full/max/0/default.jpg", 400, "", nullptr},
        {"/iiif/3/sample%00/info.json", 400, "", nullptr},
        {"/iiif/3/sample/0,0,4294967296,1/max/0/default.jpg", 400, "", nullptr},
        // What names nothing, or lies outside the folder: 404.
        {"/iiif/3/nothing/full/max/0/default.jpg", 404, "", nullptr},
        {"/iiif/3/sample;3/full/max/0/default.jpg", 404, "", nullptr},
        {"/iiif/3/sample;0/info.json", 404, "", nullptr},
        {"/iiif/3/fake/info.json", 404, "", nullptr},
        {"/iiif/3/notes.txt/info.json", 404, "", nullptr},
        {"/iiif/3/sample.jpm/info.json", 404, "", nullptr},
        {"/iiif/3/unknown/3/full/max/0/default.jpg", 400, "", nullptr},
        {"/nowhere", 404, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Reply reply = Get(c.target);
        ASSERT_EQ(reply.status, c.status) << reply.body;
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
        if (c.status != 200) {
            EXPECT_EQ(reply.type, "text/plain; charset=utf-8");
            EXPECT_GT(reply.body.size(), 1u) << "a refusal says why";
            continue;
        }
        EXPECT_EQ(reply.type, c.type);
        EXPECT_EQ(reply.header("Link"), "<http://iiif.io/api/image/3/level2.json>;rel=\"profile\"");
        Pixels got;
        if (c.type == "image/png") got = ReadPng(reply.body);
        if (c.type == "image/tiff") got = ReadTiff(reply.body);
        if (c.type == "image/jpeg") got = ReadJpeg(reply.body);
        if (c.type == "image/webp") {
            int width = 0, height = 0;
            ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const uint8_t*>(reply.body.data()), reply.body.size(), &width, &height));
            got.width = uint32_t(width);
            got.height = uint32_t(height);
        }
        ASSERT_FALSE(got.empty()) << "the body is not a readable " << c.type;
        if (!c.expected) {
            EXPECT_EQ(got.width, c.width);
            EXPECT_EQ(got.height, c.height);
            continue;
        }
        const Pixels expected = c.expected();
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
        EXPECT_EQ(Differences(got, expected), 0u);
    }
}

TEST_F(ImageApi, EscapesFromTheFolderNameNothing) {
    // Each of these would reach a real JPM file outside the served folder.
    const std::vector<std::string> escapes = {
        "..%2Fsecret", "..%2F..%2Fsecret", "%2E%2E%2Fsecret", "sub%2F..%2F..%2Fsecret", "%2F" ,
        "out", "linkdir%2Fsecret", "sub%2F%2F..%2Fsample", ".%2Fsample", "sub%2F.%2F..%2Fsample",
        "%2Fetc%2Fpasswd", "%2Ftmp%2Fsecret", "..", "%2E%2E",
    };
    for (const auto& escape : escapes) {
        for (const std::string& tail : {std::string("/info.json"), std::string("/full/64,/0/default.jpg")}) {
            const Reply reply = Get("/iiif/3/" + escape + tail);
            EXPECT_EQ(reply.status, 404) << escape << tail << ": " << reply.body;
        }
        EXPECT_EQ(Get("/iiif/presentation/" + escape + "/manifest").status, 404) << escape;
        EXPECT_EQ(Get("/view/" + escape).status, 404) << escape;
        EXPECT_EQ(Get("/pdf/" + escape + ".pdf").status, 404) << escape;
        EXPECT_EQ(Get("/thumbnail/" + escape + ".jpg").status, 404) << escape;
    }
    // The viewer's files are served from their folder alone.
    for (const std::string file : {"..%2F..%2Fpackage.json", "../../package.json", "%2Fetc%2Fpasswd", "images/../../../package.json"})
        EXPECT_EQ(Get("/osd/" + file).status, 404) << file;
    // The same names inside the folder are served, so the 404s above are
    // the escapes refused, not the routes missing.
    EXPECT_EQ(Get("/iiif/3/sub%2Ftwo%20words/info.json").status, 200);
    EXPECT_EQ(Get("/iiif/presentation/inside/manifest").status, 200);
    EXPECT_EQ(Get("/osd/openseadragon.min.js").status, 200);
}

TEST_F(ImageApi, TagsAndCachingLetAFrontCacheHoldTiles) {
    const std::string tile = "/iiif/3/sample/512,512,512,512/max/0/default.jpg";
    const Reply first = Get(tile);
    ASSERT_EQ(first.status, 200);
    const std::string etag = first.header("ETag");
    ASSERT_FALSE(etag.empty());
    EXPECT_NE(first.header("Cache-Control").find("max-age="), std::string::npos);
    const Reply again = Get(tile);
    EXPECT_EQ(again.header("ETag"), etag);
    EXPECT_EQ(again.body, first.body);
    const Reply unchanged = Get(tile, {{"If-None-Match", etag}});
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_TRUE(unchanged.body.empty());
    // Another tile, another quality: other tags.
    EXPECT_NE(Get("/iiif/3/sample/0,512,512,512/max/0/default.jpg").header("ETag"), etag);
    EXPECT_NE(Get("/iiif/3/sample/512,512,512,512/max/0/gray.jpg").header("ETag"), etag);
    EXPECT_EQ(Get(tile, {{"If-None-Match", "\"other\""}}).status, 200);
}

TEST_F(ImageApi, InformationFollowsThePageAndItsLevels) {
    // Read raw: the client library decodes the Location it is given.
    const std::string redirect = RawHead(port_, "/iiif/3/sub%2Ftwo%20words;2");
    EXPECT_EQ(redirect.rfind("HTTP/1.1 303", 0), 0u) << redirect;
    EXPECT_NE(redirect.find("\r\nLocation: " + Base() + "/iiif/3/sub%2Ftwo%20words;2/info.json\r\n"),
              std::string::npos)
        << redirect;
    const Reply reply = Get("/iiif/3/sample;2/info.json");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.type, "application/json");
    const Reply linked = Get("/iiif/3/sample;2/info.json", {{"Accept", "application/ld+json"}});
    EXPECT_EQ(linked.type, "application/ld+json;profile=\"http://iiif.io/api/image/3/context.json\"");
    EXPECT_EQ(linked.header("Link"), "<http://iiif.io/api/image/3/level2.json>;rel=\"profile\"");
    // Page 1 (2480 x 3508) draws JPEG 2000 objects of six resolutions each
    // (grk_dump of the extracted codestreams says numresolutions=6): five
    // halvings, beyond the three that bring it inside one 512 tile. Page 2
    // draws none: its levels end once it fits a tile.
    struct Levels {
        const char* target;
        std::vector<uint32_t> factors;
        uint32_t width, height;
    };
    for (const Levels& expected : {Levels{"/iiif/3/sample/info.json", {1, 2, 4, 8, 16, 32}, 2480, 3508},
                                   Levels{"/iiif/3/sample;2/info.json", {1, 2, 4, 8}, 2480, 3508}}) {
        const Reply described = Get(expected.target);
        ASSERT_EQ(described.status, 200);
        const auto info = nlohmann::json::parse(described.body);
        EXPECT_EQ(info["tiles"][0]["scaleFactors"].get<std::vector<uint32_t>>(), expected.factors) << expected.target;
        // One whole size per level, smallest first, each side rounded up.
        const auto& sizes = info["sizes"];
        ASSERT_EQ(sizes.size(), expected.factors.size()) << expected.target;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const uint32_t factor = expected.factors[expected.factors.size() - 1 - i];
            EXPECT_EQ(sizes[i]["width"], (expected.width + factor - 1) / factor);
            EXPECT_EQ(sizes[i]["height"], (expected.height + factor - 1) / factor);
        }
    }
}

}  // namespace
}  // namespace servetest

namespace servetest {
namespace {

TEST(ImageLimits, ARenderPastTheTimeLimitIsStoppedWithA503) {
    // No time at all: every render is stopped at its first row, whatever
    // the machine's speed; what needs no render is still answered.
    serve::ServiceOptions options;
    options.root = fs::path(JPM_SAMPLE).parent_path();
    options.maxSeconds = 0;
    serve::Service service(options);
    ASSERT_TRUE(service.valid());
    for (const std::string target : {"/iiif/3/sample/0,0,512,512/max/0/default.png",  // cut from a composed page
                                     "/iiif/3/sample/full/max/0/default.jpg"}) {     // composed for itself
        const serve::Response response = service.Handle({target, "", "", "127.0.0.1"});
        EXPECT_EQ(response.status, 503) << target;
        EXPECT_NE(response.body.find("longer than"), std::string::npos) << response.body;
    }
    EXPECT_EQ(service.Handle({"/iiif/3/sample/info.json", "", "", "127.0.0.1"}).status, 200);
    // With time, the same request is answered.
    options.maxSeconds = 600;
    serve::Service patient(options);
    EXPECT_EQ(patient.Handle({"/iiif/3/sample/0,0,512,512/max/0/default.png", "", "", "127.0.0.1"}).status, 200);
}

// The manifest tells the size the thumbnail route draws: one rule for both,
// which a page smaller than 256 tells apart from a plain fit.
TEST(ThumbnailSize, TheLargerSideIs256AndNeverLargerThanThePage) {
    struct Case {
        uint32_t width, height, thumbWidth, thumbHeight;
    };
    for (const Case& c : {Case{2480, 3508, 180, 256}, Case{3508, 2480, 256, 180}, Case{1000, 1000, 256, 256},
                          Case{100, 50, 100, 50}, Case{50, 100, 50, 100}, Case{5000, 3, 256, 1}}) {
        const serve::Extent size = serve::ThumbnailSize(c.width, c.height);
        EXPECT_EQ(size.width, c.thumbWidth) << c.width << " x " << c.height;
        EXPECT_EQ(size.height, c.thumbHeight) << c.width << " x " << c.height;
    }
}

}  // namespace
}  // namespace servetest
