// SPDX-License-Identifier: MIT
// `jpm info --objects` as a user runs it, on the writer-made document of
// every coding: each field against what the document was built with, each
// data range against the bytes that were put there.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <map>

#include "Fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;
using namespace archivetest;

// Runs the built command line tool through a shell and compares its exit code and output with the
// specification its input was built from. Each test gets a fresh scratch file holding the
// fixture's bytes, and the fixture's specification supplies most of the expected values. Pages,
// layout objects and objects are matched by index, so sizes are asserted before each loop indexes
// the specification.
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
    // The specification and the file bytes come from one call, made before SetUp writes the bytes
    // out, so the two sides of each comparison belong together.
    Fixture fixture_ = EveryCoding();
    fs::path directory_, path_;
};

// Dereferences the image header and the scale unchecked, so each object passed in must have both;
// only the colour may be absent. A failed ASSERT leaves this helper alone, and the caller goes on
// to the next object.
void ExpectObject(const nlohmann::json& json, const ts::ObjectSpec& spec, const std::vector<uint8_t>& file,
                  const char* role) {
    const auto& header = *spec.imageHeader;
    EXPECT_EQ(json["role"], role);
    // A compression type absent from the table, such as 6, makes at() throw and so fails the test.
    EXPECT_EQ(json["coding"], kCodings.at(header.compressionType));
    EXPECT_EQ(json["compression_type"], header.compressionType);
    EXPECT_EQ(json["width"], header.width);
    EXPECT_EQ(json["height"], header.height);
    EXPECT_EQ(json["components"], header.components);
    // The header stores the depth less one: a stored 7 is reported as 8 bits.
    EXPECT_EQ(json["bits_per_component"], header.bitsPerComponent + 1);
    if (spec.colour)
        EXPECT_EQ(json["colour_space"], spec.colour->enumeratedColourSpace);
    else
        EXPECT_TRUE(json["colour_space"].is_null());
    const ts::Scale scale = *spec.scale;
    EXPECT_EQ(json["scale"]["horizontal"], (std::array<int, 2>{scale.horizontalNumerator, scale.horizontalDenominator}));
    EXPECT_EQ(json["scale"]["vertical"], (std::array<int, 2>{scale.verticalNumerator, scale.verticalDenominator}));
    EXPECT_EQ(json["trim"]["x"], spec.horizontalOffset);
    EXPECT_EQ(json["trim"]["y"], spec.verticalOffset);
    const uint64_t offset = json["data_offset"], length = json["data_length"];
    // Both asserts must precede the comparison, because std::equal reads codestream.size() bytes
    // from the offset without a bound of its own.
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
        EXPECT_EQ(page["number"], p + 1);
        EXPECT_EQ(page["width"], spec.width);
        EXPECT_EQ(page["height"], spec.height);
        EXPECT_EQ(page["background"], spec.colour == 2 ? "black" : "white");
        // The type is tested first, so layoutObjects[0] is read only for pages of type 3.
        const bool thumbnail = spec.type == 3 && spec.layoutObjects[0].id == 0;
        EXPECT_EQ(page["has_thumbnail"], thumbnail);
        // The fifth page shows 11811 dots per metre and was captured at 7874.
        const bool declared = p == 4;
        // 11811 x 0.0254 is 299.9994 dpi, and the tolerance is tight enough to reject a rounded
        // 300. The capture value would give 199.9996, so this also shows that display wins.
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
            // In style 0 the first object is the mask and the next the image; other styles have
            // neither role.
            for (size_t o = 0; o < objects.size(); ++o)
                ExpectObject(objects[o], layout.objects[o], fixture_.file.bytes,
                             layout.style != 0 ? "object" : o == 0 ? "mask" : "image");
        }
    }
}

TEST_F(InfoObjects, OnePageByDefaultAndReadableText) {
    // A single page comes under "page" as an object, not under "pages" as an array. Page 2 is
    // index 1 in the specification.
    const auto one = nlohmann::json::parse(Shell(kJpm + " info --objects --json --page 2 " + path_.string()).out);
    EXPECT_FALSE(one[0].contains("pages"));
    EXPECT_EQ(one[0]["page"]["number"], 2);
    EXPECT_EQ(one[0]["page"]["layout_objects"].size(), fixture_.spec.pages[1].layoutObjects.size());

    const Outcome text = Shell(kJpm + " info --objects --page 2 " + path_.string());
    ASSERT_EQ(text.exitCode, 0);
    // The sizes in these lines agree: 40 x 30 scaled by 2/1 is 80 x 60, and trimming 6,4 leaves 74
    // x 56. Each search is independent, so the order of the lines is not checked.
    EXPECT_NE(text.out.find("layout object 4: id 1, style 1, at 100,60, 74 x 56\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("    object: uncompressed, 40 x 30, 1 x 8 bits, colour space 17, scale 2/1 x 2/1, trim 6,4"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("    object: JBIG2, 90 x 40, 1 x 1 bits"), std::string::npos) << text.out;
}

TEST_F(InfoObjects, APageBeyondTheCountFailsAndAllPagesExcludesPage) {
    const Outcome beyond = Shell(kJpm + " info --objects --page 9 " + path_.string());
    EXPECT_EQ(beyond.exitCode, 1);
    // Conflicting options exit with 2, distinct from the 1 for a page the document does not have.
    EXPECT_EQ(Shell(kJpm + " info --all-pages --page 2 " + path_.string()).exitCode, 2);
}

}  // namespace
