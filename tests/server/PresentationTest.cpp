// SPDX-License-Identifier: MIT
// The Presentation documents parsed back and every link in them followed:
// the collection to each manifest, each canvas to its image service and
// thumbnail, the manifest to its PDF (checked by qpdf).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <fstream>
#include <set>

#include <jpm/jpm.hpp>

#include "ServerFixture.h"

namespace servetest {
namespace {

using Json = nlohmann::json;

// The tests below start at the collection and go on to whatever the replies link to. Target turns
// an absolute link into the path that Get takes, and GetJson fetches and parses it.
class Presentation : public ServedFolder {
protected:
    // A link the server wrote, as a target on it.
    std::string Target(const std::string& link) const {
        // With position 0, rfind can match only at the start, so this is a prefix test: a link to
        // another host or port fails it. The check is EXPECT because ASSERT macros cannot be used
        // in a function that returns a value.
        const std::string base = Base();
        EXPECT_EQ(link.rfind(base, 0), 0u) << link;
        return link.substr(base.size());
    }
    Json GetJson(const std::string& link) const {
        const Reply reply = Get(Target(link));
        EXPECT_EQ(reply.status, 200) << link << ": " << reply.body;
        // With exceptions off, a malformed body gives a discarded value instead of a throw, which
        // is why callers test is_discarded().
        return Json::parse(reply.body, nullptr, false);
    }
};

TEST_F(Presentation, TheCollectionListsEveryDocumentInsideTheFolder) {
    const Json collection = GetJson(Base() + "/iiif/presentation/collection");
    ASSERT_FALSE(collection.is_discarded());
    EXPECT_EQ(collection["type"], "Collection");
    EXPECT_EQ(collection["@context"], "http://iiif.io/api/presentation/3/context.json");
    // A set makes the comparison independent of the order in which the server lists the documents.
    std::set<std::string> labels;
    for (const auto& item : collection["items"]) {
        EXPECT_EQ(item["type"], "Manifest");
        labels.insert(item["label"]["none"][0].get<std::string>());
    }
    // Not the file that only has the name, nor the links that lead out.
    EXPECT_EQ(labels, (std::set<std::string>{"inside", "sample", "sub/two words"}));
}

TEST_F(Presentation, ManifestsDescribeEveryPageAndTheirLinksLeadToIt) {
    // The library's own reading of the sample supplies the expected values. Each manifest is
    // compared with this one document, so the three served documents must have the same pages.
    auto document = jpm::Document::Open(sample_.string());
    ASSERT_TRUE(document);
    const Json collection = GetJson(Base() + "/iiif/presentation/collection");
    for (const auto& item : collection["items"]) {
        const std::string label = item["label"]["none"][0];
        SCOPED_TRACE(label);
        const Json manifest = GetJson(item["id"]);
        ASSERT_FALSE(manifest.is_discarded());
        EXPECT_EQ(manifest["id"], item["id"]);
        EXPECT_EQ(manifest["type"], "Manifest");
        // This has to stop the test on failure, since the loop indexes items 0 and 1 and a const
        // Json array does not check its bounds.
        ASSERT_EQ(manifest["items"].size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            const Json& canvas = manifest["items"][k];
            // The library numbers pages from 1 while the canvases are indexed from 0, so canvas 0
            // is compared with page 1.
            const auto info = document->Info(uint32_t(k + 1));
            ASSERT_TRUE(info);
            EXPECT_EQ(canvas["type"], "Canvas");
            EXPECT_EQ(canvas["width"], info->width);
            EXPECT_EQ(canvas["height"], info->height);
            EXPECT_EQ(canvas["metadata"][0]["value"]["none"][0],
                      std::to_string(info->xResolution) + " x " + std::to_string(info->yResolution) + " dpi");
            // A canvas holds annotation pages, which in turn hold annotations, hence the two
            // levels of items.
            const Json& annotation = canvas["items"][0]["items"][0];
            EXPECT_EQ(annotation["motivation"], "painting");
            EXPECT_EQ(annotation["target"], canvas["id"]);
            const Json& body = annotation["body"];
            // The image service's information agrees with the canvas.
            const std::string service = body["service"][0]["id"];
            const Json serviceInfo = GetJson(service + "/info.json");
            EXPECT_EQ(serviceInfo["id"], service);
            EXPECT_EQ(serviceInfo["width"], canvas["width"]);
            EXPECT_EQ(serviceInfo["height"], canvas["height"]);
            // Every size it offers is served at that size.
            for (const auto& size : serviceInfo["sizes"]) {
                // Wide sizes are skipped to keep the renders small. For a page 2480 wide with
                // factors 1 to 32, widths 2480 and 1240 are passed over and 620, 310, 155 and 78
                // are requested.
                if (size["width"].get<uint32_t>() > 700) continue;
                // Both sides are given, as in 620,877, so the server must accept its own rounded
                // pair and return exactly that size.
                const Reply picture = Get(Target(service) + "/full/" + std::to_string(size["width"].get<uint32_t>()) +
                                          "," + std::to_string(size["height"].get<uint32_t>()) + "/0/default.jpg");
                ASSERT_EQ(picture.status, 200);
                const Pixels pixels = ReadJpeg(picture.body);
                EXPECT_EQ(pixels.width, size["width"].get<uint32_t>());
                EXPECT_EQ(pixels.height, size["height"].get<uint32_t>());
            }
            // The body's own link is the whole page.
            const Reply whole = Get(Target(body["id"]));
            ASSERT_EQ(whole.status, 200);
            const Pixels page = ReadJpeg(whole.body);
            EXPECT_EQ(page.width, info->width);
            EXPECT_EQ(page.height, info->height);
            // The thumbnail: the page's own when it holds one, its size
            // then that of the embedded picture.
            const Json& thumbnail = canvas["thumbnail"][0];
            const Reply small = Get(Target(thumbnail["id"]));
            ASSERT_EQ(small.status, 200);
            EXPECT_EQ(small.type, "image/jpeg");
            const Pixels stamp = ReadJpeg(small.body);
            ASSERT_FALSE(stamp.empty());
            // An embedded thumbnail keeps its own dimensions, so the reply is measured against the
            // library's copy. Otherwise the picture is drawn by the server and must match the size
            // the manifest declares, for example 180 x 256 for a page of 2480 x 3508.
            if (info->hasThumbnail) {
                auto embedded = document->Stamp(uint32_t(k + 1));
                ASSERT_TRUE(embedded);
                EXPECT_EQ(stamp.width, embedded->width());
                EXPECT_EQ(stamp.height, embedded->height());
            } else {
                EXPECT_EQ(stamp.width, thumbnail["width"].get<uint32_t>());
                EXPECT_EQ(stamp.height, thumbnail["height"].get<uint32_t>());
            }
        }
        // The PDF rendering, checked by qpdf.
        const Json& rendering = manifest["rendering"][0];
        EXPECT_EQ(rendering["format"], "application/pdf");
        const Reply pdf = Get(Target(rendering["id"]));
        ASSERT_EQ(pdf.status, 200);
        EXPECT_EQ(pdf.type, "application/pdf");
        // The process id keeps test processes running side by side from sharing a file.
        const fs::path file = fs::temp_directory_path() / ("jpm-serve-" + std::to_string(::getpid()) + ".pdf");
        // The temporary stream is destroyed at the end of this statement, so the PDF is flushed
        // and closed before qpdf opens it.
        std::ofstream(file, std::ios::binary) << pdf.body;
        // qpdf exits with a nonzero status for warnings as well as errors, so the PDF must pass
        // without either.
        EXPECT_EQ(std::system(("qpdf --check '" + file.string() + "' >/dev/null").c_str()), 0);
        const std::string pages = "qpdf --show-npages '" + file.string() + "'";
        FILE* counted = ::popen(pages.c_str(), "r");
        ASSERT_NE(counted, nullptr);
        char line[32] = {};
        ASSERT_NE(std::fgets(line, sizeof line, counted), nullptr);
        ::pclose(counted);
        // fgets keeps the line's newline, so it is part of the expected text.
        EXPECT_EQ(std::string(line), "2\n");
        fs::remove(file);
    }
}

TEST_F(Presentation, TheListingLinksEachDocumentsViewerAndThumbnail) {
    const Reply listing = Get("/");
    ASSERT_EQ(listing.status, 200);
    EXPECT_EQ(listing.type, "text/html; charset=utf-8");
    for (const std::string encoded : {"sample", "sub%2Ftwo%20words", "inside"}) {
        // The closing quote ends the attribute, so a longer name that begins the same way cannot
        // match. The slash inside a document's name is encoded as %2F to keep the name one path
        // segment.
        EXPECT_NE(listing.body.find("/view/" + encoded + "\""), std::string::npos) << encoded;
        EXPECT_NE(listing.body.find("/thumbnail/" + encoded + ";1.jpg\""), std::string::npos) << encoded;
        EXPECT_EQ(Get("/view/" + encoded).status, 200);
        EXPECT_EQ(ReadJpeg(Get("/thumbnail/" + encoded + ";1.jpg").body).empty(), false);
    }
    EXPECT_EQ(listing.body.find("fake"), std::string::npos);
    EXPECT_EQ(listing.body.find("secret"), std::string::npos);
}

// A header may declare far more pages than the file holds: the listing, the
// viewer and the manifest go by the pages held.
TEST(DeclaredPages, TheListingViewerAndManifestGoByThePagesHeld) {
    // mkdtemp replaces the X's in place, so the string must be writable, and root is taken from it
    // only afterwards.
    std::string pattern = (fs::temp_directory_path() / "jpm-serve-declared-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    {
        std::ifstream in(JPM_SAMPLE, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t header = bytes.find("mhdr");
        ASSERT_NE(header, std::string::npos);
        // The page count follows the box type, big-endian: 1,000 pages.
        bytes.replace(header + 4, 4, std::string("\0\0\x03\xe8", 4));
        // Four bytes replaced four, so the box lengths and offsets still hold and only the
        // declared count differs: 0x03e8 is 1000, while the file still holds 2 pages.
        std::ofstream(root / "declared.jpm", std::ios::binary) << bytes;
    }
    serve::ServiceOptions options;
    options.root = root;
    serve::Service service(options);
    ASSERT_TRUE(service.valid());
    const serve::Response listing = service.Handle({"/", "", "", "127.0.0.1"});
    ASSERT_EQ(listing.status, 200);
    // The leading bracket pins the start of the number, so a text such as 1002 pages would not
    // match.
    EXPECT_NE(listing.body.find(">2 pages"), std::string::npos) << listing.body;
    const serve::Response viewer = service.Handle({"/view/declared", "", "", "127.0.0.1"});
    ASSERT_EQ(viewer.status, 200);
    size_t sources = 0;
    // The viewer page names one information link per page source. Moving on by one after each
    // match keeps find from returning the same position forever.
    for (size_t at = 0; (at = viewer.body.find("/info.json", at)) != std::string::npos; ++at) ++sources;
    EXPECT_EQ(sources, 2u);
    // Page 3 lies within the declared 1000 but beyond the 2 held, so it must be refused.
    EXPECT_EQ(service.Handle({"/view/declared;3", "", "", "127.0.0.1"}).status, 404);
    const serve::Response manifest = service.Handle({"/iiif/presentation/declared/manifest", "", "", "127.0.0.1"});
    ASSERT_EQ(manifest.status, 200);
    EXPECT_EQ(Json::parse(manifest.body)["items"].size(), 2u);
    // The error_code overload keeps a failed cleanup from throwing and failing the test.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace servetest
