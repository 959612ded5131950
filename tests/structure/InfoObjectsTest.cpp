// SPDX-License-Identifier: MIT
// `jpm info --objects` as a user runs it, on the writer-made document of
// every coding: each field against what the document was built with, each
// data range against the bytes that were put there.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <map>

#include "DocumentFixtures.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;
using namespace documentfixtures;

// Checks what `jpm info` prints about pages, objects and metadata boxes against the specification
// each test document was built from. The JSON tests walk pages, layout objects and objects in step
// with the fixture's spec, and ExpectObject compares one object's fields and then its data bytes
// at the reported offset. Other tests look for exact lines in the text output, and for exit codes.
// The size assertions come before the indexing, so a missing entry fails cleanly instead of
// reading past a list.
const std::string kJpm = JPM_COMMAND;

// The coding names by the image header's compression type.
const std::map<uint8_t, std::string> kCodings = {{0, "uncompressed"}, {1, "MH"},   {2, "MR"},
                                                 {3, "MMR"},          {4, "JBIG"}, {5, "JPEG"},
                                                 {7, "JPEG 2000"},    {8, "JBIG2"}};

class InfoObjects : public testing::Test {
protected:
    void SetUp() override {
        directory_ = MakeScratch("jpm-info");
        path_ = directory_ / "every.jpm";
        testsupport::WriteFile(path_, fixture_.file.bytes);
    }
    void TearDown() override { fs::remove_all(directory_); }
    // Initialised with the test object itself, so the document is ready when SetUp writes it to
    // path_.
    Fixture fixture_ = EveryCoding();
    fs::path directory_, path_;
};

// `spec` must have an image header and a scale, as both are dereferenced unchecked. An ASSERT that
// fails in here ends only this helper, and the calling test goes on to its next object.
void ExpectObject(const nlohmann::json& json, const ts::ObjectSpec& spec, const std::vector<uint8_t>& file,
                  const char* role) {
    const auto& header = *spec.imageHeader;
    EXPECT_EQ(json["role"], role);
    EXPECT_EQ(json["coding"], kCodings.at(header.compressionType));
    EXPECT_EQ(json["compression_type"], header.compressionType);
    EXPECT_EQ(json["width"], header.width);
    EXPECT_EQ(json["height"], header.height);
    EXPECT_EQ(json["components"], header.components);
    // The header stores the depth less one: a stored 7 is reported as 8 bits.
    EXPECT_EQ(json["bits_per_component"], header.bitsPerComponent + 1);
    // The names of the colr box's enumerated colour spaces.
    static const std::map<int, std::string> kColourNames{{16, "sRGB"}, {17, "greyscale"}, {18, "sYCC"},
                                                         {12, "CMYK"}, {14, "CIELab"}, {99, "unknown"}};
    // Without a colour specification both fields must be present as null. With one, a colour space
    // not in the table makes at() throw.
    if (spec.colour) {
        EXPECT_EQ(json["colour_space"], spec.colour->enumeratedColourSpace);
        EXPECT_EQ(json["colour_space_name"], kColourNames.at(spec.colour->enumeratedColourSpace));
    } else {
        EXPECT_TRUE(json["colour_space"].is_null());
        EXPECT_TRUE(json["colour_space_name"].is_null());
    }
    const ts::Scale scale = *spec.scale;
    // The scale is compared as a JSON array of numerator and denominator, not as a quotient, so
    // 2/1 and 4/2 would differ.
    EXPECT_EQ(json["scale"]["horizontal"], (std::array<int, 2>{scale.horizontalNumerator, scale.horizontalDenominator}));
    EXPECT_EQ(json["scale"]["vertical"], (std::array<int, 2>{scale.verticalNumerator, scale.verticalDenominator}));
    EXPECT_EQ(json["trim"]["x"], spec.horizontalOffset);
    EXPECT_EQ(json["trim"]["y"], spec.verticalOffset);
    const uint64_t offset = json["data_offset"], length = json["data_length"];
    // Equal lengths and the bound below are settled first, because std::equal is given no end for
    // the file's side and would read beyond it.
    ASSERT_EQ(length, spec.codestream.size());
    ASSERT_LE(offset + length, file.size());
    EXPECT_TRUE(std::equal(spec.codestream.begin(), spec.codestream.end(), file.begin() + long(offset)));
}

TEST_F(InfoObjects, JsonGivesEveryPageAndObjectAsBuilt) {
    const Outcome run = Shell(kJpm + " info --objects --all-pages --json " + path_.string());
    ASSERT_EQ(run.exitCode, 0);
    const auto all = nlohmann::json::parse(run.out);
    ASSERT_EQ(all.size(), 1u);
    const auto& pages = all[0]["pages"];
    ASSERT_EQ(pages.size(), fixture_.spec.pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const ts::PageSpec& spec = fixture_.spec.pages[p];
        const auto& page = pages[p];
        // Page numbers start at 1, while p is an index from 0.
        EXPECT_EQ(page["number"], p + 1);
        EXPECT_EQ(page["width"], spec.width);
        EXPECT_EQ(page["height"], spec.height);
        EXPECT_EQ(page["background"], spec.colour == 2 ? "black" : "white");
        // The page type is tested first. Only on a type 3 page does a leading layout object with
        // id 0 count as the thumbnail.
        const bool thumbnail = spec.type == 3 && spec.layoutObjects[0].id == 0;
        EXPECT_EQ(page["has_thumbnail"], thumbnail);
        // The fifth page shows 11811 dots per metre and was captured at 7874.
        const bool declared = p == 4;
        // 11811 dots per metre × 0.0254 = 299.9994 dots per inch. The tolerance of 1e-6 is tight
        // enough to reject a value rounded to 300. Pages without a declared resolution must give
        // 150.
        EXPECT_NEAR(page["x_resolution"].get<double>(), declared ? 11811 * 0.0254 : 150, 1e-6);
        EXPECT_NEAR(page["y_resolution"].get<double>(), declared ? 11811 * 0.0254 : 150, 1e-6);
        EXPECT_EQ(page["resolution_source"], declared ? "display" : "default");
        const auto& layouts = page["layout_objects"];
        ASSERT_EQ(layouts.size(), spec.layoutObjects.size());
        for (size_t l = 0; l < layouts.size(); ++l) {
            SCOPED_TRACE("layout object " + std::to_string(l));
            const ts::LayoutObjectSpec& layout = spec.layoutObjects[l];
            EXPECT_EQ(layouts[l]["id"], layout.id);
            EXPECT_EQ(layouts[l]["style"], layout.style);
            EXPECT_EQ(layouts[l]["x"], layout.horizontalOffset);
            EXPECT_EQ(layouts[l]["y"], layout.verticalOffset);
            EXPECT_EQ(layouts[l]["width"], layout.width);
            EXPECT_EQ(layouts[l]["height"], layout.height);
            EXPECT_EQ(layouts[l]["thumbnail"], thumbnail && l == 0);
            const auto& objects = layouts[l]["objects"];
            ASSERT_EQ(objects.size(), layout.objects.size());
            // The role follows from the style and the position: in style 0 the first object is the
            // mask and the others are images, and in other styles the role is plain "object".
            for (size_t o = 0; o < objects.size(); ++o)
                ExpectObject(objects[o], layout.objects[o], fixture_.file.bytes,
                             layout.style != 0 ? "object" : o == 0 ? "mask" : "image");
        }
    }
}

TEST_F(InfoObjects, OnePageByDefaultAndReadableText) {
    // A single page is reported as an object under "page", where --all-pages gives an array under
    // "pages".
    const auto one = nlohmann::json::parse(Shell(kJpm + " info --objects --json --page 2 " + path_.string()).out);
    EXPECT_FALSE(one[0].contains("pages"));
    EXPECT_EQ(one[0]["page"]["number"], 2);
    EXPECT_EQ(one[0]["page"]["layout_objects"].size(), fixture_.spec.pages[1].layoutObjects.size());

    const Outcome text = Shell(kJpm + " info --objects --page 2 " + path_.string());
    ASSERT_EQ(text.exitCode, 0);
    // The number after "layout object" is the position from 0, separate from the id: here position
    // 4 has id 1.
    EXPECT_NE(text.out.find("layout object 4: id 1, style 1, at 100,60, 74 x 56\n"), std::string::npos) << text.out;
    // The figures fit the 74 x 56 above: 40 × 2 − 6 = 74 and 30 × 2 − 4 = 56, so the trim is taken
    // off after scaling.
    EXPECT_NE(text.out.find("    object: uncompressed, 40 x 30, 1 x 8 bits, colour space greyscale (17), scale 2/1 x 2/1, trim 6,4"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("    object: JBIG2, 90 x 40, 1 x 1 bits"), std::string::npos) << text.out;
}

// XML and UUID boxes of the file, a page and an object: listed with what
// holds them, and their data where the writer put it.
TEST(InfoMetadata, XmlAndUuidBoxesAreListedWithTheirHolders) {
    const Fixture fixture = EdgeCases();
    const fs::path directory = MakeScratch("jpm-info-metadata");
    const fs::path path = directory / "edges.jpm";
    testsupport::WriteFile(path, fixture.file.bytes);
    const Outcome run = Shell(kJpm + " info --objects --json " + path.string());
    ASSERT_EQ(run.exitCode, 0);
    const auto metadata = nlohmann::json::parse(run.out)[0]["metadata"];
    ASSERT_EQ(metadata.size(), 3u) << metadata.dump();
    struct Expected {
        const char* label;
        const char* type;
        // Held as JSON values so that nullptr compares equal to a JSON null where a box has no
        // such holder.
        nlohmann::json uuid, page, layoutObject, object;
        size_t skipped;  // content bytes before the data: the UUID's
    };
    // Rows follow the order in which the command lists the boxes, and each label finds the box's
    // place in the fixture. Pages count from 1 but layout objects and objects from 0, so 2, 1, 0
    // is page 2, its second layout object and that one's first object.
    const Expected expected[] = {
        {"xmp", "xml", nullptr, nullptr, nullptr, nullptr, 0},
        {"pageuuid", "uuid", "5b1e00112233445566778899aabbccdd", 1, nullptr, nullptr, 16},
        {"objectxml", "xml", nullptr, 2, 1, 0, 0},
    };
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(expected[k].label);
        const auto& box = metadata[k];
        const auto placed = fixture.file.boxes.at(expected[k].label);
        EXPECT_EQ(box["type"], expected[k].type);
        EXPECT_EQ(box["uuid"], expected[k].uuid);
        EXPECT_EQ(box["page"], expected[k].page);
        EXPECT_EQ(box["layout_object"], expected[k].layoutObject);
        EXPECT_EQ(box["object"], expected[k].object);
        EXPECT_EQ(box["offset"], placed.offset);
        // A box starts with 8 bytes, four of length and four of type, and a UUID box then holds 16
        // bytes of identifier. The page's UUID data therefore starts 24 bytes into the box, and a
        // box of 28 bytes leaves 4 of data.
        EXPECT_EQ(box["data_offset"], placed.offset + 8 + expected[k].skipped);
        EXPECT_EQ(box["data_length"], placed.size - 8 - expected[k].skipped);
    }
    const std::string xmp = EdgeCasesXmp();
    const uint64_t at = metadata[0]["data_offset"];
    // Reads the source at the reported offset, so the number is checked against real content and
    // not only against the recorded box position.
    EXPECT_EQ(std::string(fixture.file.bytes.begin() + long(at), fixture.file.bytes.begin() + long(at + xmp.size())), xmp);

    const Outcome text = Shell(kJpm + " info --objects " + path.string());
    EXPECT_NE(text.out.find("  uuid 5b1e00112233445566778899aabbccdd of page 1, 4 bytes at "), std::string::npos)
        << text.out;
    // 32 is the length of the text in the XML box: 6 for the opening tag, 19 for the words and 7
    // for the closing tag.
    EXPECT_NE(text.out.find("  xml of page 2, layout object 1, object 0, 32 bytes at "), std::string::npos) << text.out;
    // This test uses no fixture class, so no TearDown removes its folder.
    fs::remove_all(directory);
}

TEST_F(InfoObjects, APageBeyondTheCountFailsAndAllPagesExcludesPage) {
    // A well-formed request for a page that does not exist exits with 1; contradictory options, as
    // below, are a usage error and exit with 2.
    const Outcome beyond = Shell(kJpm + " info --objects --page 9 " + path_.string());
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_EQ(Shell(kJpm + " info --all-pages --page 2 " + path_.string()).exitCode, 2);
}

}  // namespace
