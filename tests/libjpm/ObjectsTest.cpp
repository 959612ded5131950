// SPDX-License-Identifier: MIT
// The object-level calls and the ways out of libjpm: jpm_page_objects on
// input that has no file name, jpm_write_pdf, jpm_extract and jpm_check and
// the statuses that tell their failures apart.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Encoders.h"
#include "JpmWriter.h"
#include <jpm/jpm.hpp>

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

// Builds a one-component, 8-bit object whose sample i is i * 5 cut to a byte, so the data depends
// on nothing but the size. The largest object here, 8 by 6, ends at 47 * 5 = 235; the cast would
// first wrap at sample 52 (260 becomes 4).
ts::ObjectSpec GreyObject(uint32_t width, uint32_t height) {
    std::vector<uint8_t> samples(size_t(width) * height);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 5);
    ts::ObjectSpec object;
    // The depth is stored as bits less one, so 7 here goes with the 8 given to the encoder and the
    // 8 bits per component ExpectFirstPage looks for.
    object.imageHeader = ts::ImageHeaderSpec{width, height, 1, 7, 7};
    object.colour = ts::ColourSpecSpec{1, 17, {}};
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(samples), width, height, 1, 8);
    return object;
}

// Page 1: a thumbnail, then a scaled and trimmed object placed at (3, 2);
// page 2: one object, no thumbnail.
ts::DocumentSpec Spec() {
    // The numbers fit together: 8 by 6 doubled is 16 by 12, and trimming 1 column and 2 rows
    // leaves 15 by 10, the size of the layout object that holds it. A change to the scale or the
    // trim needs the same change there and in ExpectFirstPage.
    ts::ObjectSpec placed = GreyObject(8, 6);
    placed.scale = ts::Scale{2, 1, 2, 1};
    placed.horizontalOffset = 1;
    placed.verticalOffset = 2;
    ts::DocumentSpec spec;
    // The second layout object covers columns 3 to 17 and rows 2 to 11, inside the 20 by 14 page.
    // Id 0 is the one expected back as the thumbnail.
    spec.pages.push_back({.width = 20, .height = 14, .type = 3, .layoutObjects = {
        {.id = 0, .width = 4, .height = 3, .style = 1, .objects = {GreyObject(4, 3)}},
        {.id = 5, .width = 15, .height = 10, .verticalOffset = 2, .horizontalOffset = 3, .style = 1,
         .objects = {placed}}}});
    spec.pages.push_back({.width = 9, .height = 5, .layoutObjects = {{.style = 1, .objects = {GreyObject(9, 5)}}}});
    return spec;
}

// Serves a copy of the bytes through the callback interface, so that a document can be opened with
// neither a file name nor one block of memory behind it.
class VectorSource final : public jpm::Source {
public:
    explicit VectorSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t Read(std::span<std::byte> buffer) override {
        // Near the end the read comes back short, and at the end it gives 0. The subtraction
        // cannot wrap, because Seek refuses offsets past the end and Read stops there, so at_
        // stays at or below the size.
        const size_t n = std::min(buffer.size(), bytes_.size() - at_);
        std::memcpy(buffer.data(), bytes_.data() + at_, n);
        at_ += n;
        return int64_t(n);
    }
    bool Seek(uint64_t offset) override {
        // An offset equal to the size is accepted; the next read then gives 0 bytes.
        if (offset > bytes_.size()) return false;
        at_ = size_t(offset);
        return true;
    }
    int64_t Size() override { return int64_t(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

// Each test gets a fresh directory, so one test's files cannot change what another finds or counts
// there.
class Objects : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "jpm-objects-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so name is the real path
        // only after this call.
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
        directory_ = name;
    }
    void TearDown() override { fs::remove_all(directory_); }
    fs::path Write(const std::string& name, std::span<const uint8_t> bytes) {
        ts::WriteFile(directory_ / name, bytes);
        return directory_ / name;
    }
    const ts::DocumentSpec spec_ = Spec();
    // Built from spec_, which must stay declared above it: members are initialised in the order of
    // their declaration.
    const std::vector<uint8_t> bytes_ = ts::BuildJpm(spec_).bytes;
    fs::path directory_;
};

// The layout of page 1 as built, its data ranges holding the codestreams.
void ExpectFirstPage(jpm::Document& document, const ts::DocumentSpec& spec, const std::vector<uint8_t>& bytes) {
    // A failed ASSERT in this helper returns from the helper alone; the calling test carries on.
    const auto found = document.Objects(1);
    ASSERT_TRUE(found) << found.error().message;
    // The first dereference takes the pointer out of the result, the second reaches the record
    // itself.
    const jpm_page_layout& page = **found;
    EXPECT_EQ(page.page, 1u);
    EXPECT_EQ(page.width, 20u);
    EXPECT_EQ(page.height, 14u);
    EXPECT_EQ(page.has_thumbnail, 1);
    // Spec() gives neither a background nor a resolution, so these two are what is reported when
    // none was set.
    EXPECT_STREQ(page.background, "white");
    EXPECT_STREQ(page.resolution_source, "default");
    const auto layouts = jpm::LayoutObjects(page);
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(layouts[0].thumbnail, 1);
    EXPECT_EQ(layouts[1].thumbnail, 0);
    EXPECT_EQ(layouts[1].id, 5u);
    // The position comes from the layout object's offsets, while trim_x and trim_y below come from
    // the offsets of the object inside it.
    EXPECT_EQ(layouts[1].x, 3u);
    EXPECT_EQ(layouts[1].y, 2u);
    EXPECT_EQ(layouts[1].width, 15u);
    EXPECT_EQ(layouts[1].height, 10u);
    const jpm_object& placed = jpm::Objects(layouts[1])[0];
    EXPECT_STREQ(placed.coding, "JPEG 2000");
    EXPECT_STREQ(placed.role, "object");
    EXPECT_EQ(placed.colour_space, 17);
    EXPECT_EQ(placed.bits_per_component, 8u);
    EXPECT_EQ(placed.has_scale, 1);
    EXPECT_EQ(placed.scale_horizontal_numerator, 2u);
    EXPECT_EQ(placed.trim_x, 1u);
    EXPECT_EQ(placed.trim_y, 2u);
    // Layout objects are matched to the spec by index, so this also relies on their being reported
    // in the order in which they were built.
    for (size_t l = 0; l < layouts.size(); ++l) {
        const jpm_object& object = jpm::Objects(layouts[l])[0];
        const auto& codestream = spec.pages[0].layoutObjects[l].objects[0].codestream;
        ASSERT_EQ(object.has_data, 1);
        ASSERT_EQ(object.data_length, codestream.size());
        // The range must lie within the file before the comparison below may step through it; the
        // equal lengths checked above keep std::equal inside it too.
        ASSERT_LE(object.data_offset + object.data_length, bytes.size());
        EXPECT_TRUE(std::equal(codestream.begin(), codestream.end(), bytes.begin() + long(object.data_offset)));
    }
    // The record is the document's, the same on every call.
    EXPECT_EQ(*document.Objects(1), *found);
}

TEST_F(Objects, InputWithoutANameIsDescribedThroughItsSource) {
    auto memory = jpm::Document::OpenMemory(std::as_bytes(std::span(bytes_)));
    ASSERT_TRUE(memory) << memory.error().message;
    ExpectFirstPage(*memory, spec_, bytes_);
    auto callbacks = jpm::Document::OpenSource(std::make_shared<VectorSource>(bytes_));
    ASSERT_TRUE(callbacks) << callbacks.error().message;
    ExpectFirstPage(*callbacks, spec_, bytes_);
    const auto second = callbacks->Objects(2);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)->has_thumbnail, 0);
    EXPECT_EQ((*second)->width, 9u);

    // The file has two pages, so 3 is the first number past the end.
    const auto beyond = memory->Objects(3);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().status, JPM_ERR_PAGE_NOT_FOUND);
    EXPECT_NE(beyond.error().message.find("2 pages"), std::string::npos) << beyond.error().message;
    EXPECT_EQ(jpm_page_objects(memory->get(), 1, nullptr), JPM_ERR_BAD_ARGUMENT);
    const jpm_page_layout* none = nullptr;
    EXPECT_EQ(jpm_page_objects(nullptr, 1, &none), JPM_ERR_BAD_ARGUMENT);
}

// XML and UUID boxes through the C and C++ calls, from memory and through
// callbacks: the same records, and null pointers refused.
TEST_F(Objects, MetadataBoxesWhereverTheDocumentWasOpened) {
    const std::string xml = "<x>file</x>";
    // A UUID of sixteen 0xAB bytes, then 1, 2, 3.
    std::vector<uint8_t> uuid(19, 0xAB);
    // Overwrites the last three of the 19 bytes, leaving the sixteen of the UUID as they were.
    for (uint8_t k = 0; k < 3; ++k) uuid[16 + k] = uint8_t(k + 1);
    testsupport::DocumentSpec spec = spec_;
    spec.boxesBeforeHeader.push_back(testsupport::RawBox("xml ", {xml.begin(), xml.end()}, "xml"));
    testsupport::Switches switches;
    // The label "page1" counts from zero: the box is expected back below as belonging to page 2.
    // The last argument of RawBox is the label OffsetOf finds the box by.
    switches.inserts.push_back({"page1", 1, testsupport::RawBox("uuid", uuid, "uuid")});
    const testsupport::JpmFile file = testsupport::BuildJpm(spec, switches);
    auto memory = jpm::Document::OpenMemory(std::as_bytes(std::span(file.bytes)));
    ASSERT_TRUE(memory) << memory.error().message;
    auto callbacks = jpm::Document::OpenSource(std::make_shared<VectorSource>(file.bytes));
    ASSERT_TRUE(callbacks) << callbacks.error().message;
    for (jpm::Document* document : {&*memory, &*callbacks}) {
        const auto boxes = document->MetadataBoxes();
        ASSERT_TRUE(boxes) << boxes.error().message;
        ASSERT_EQ(boxes->size(), 2u);
        const jpm_metadata_box& first = (*boxes)[0];
        EXPECT_STREQ(first.type, "xml ");
        // A box that is not a UUID box has an empty string here, not a null pointer.
        EXPECT_STREQ(first.uuid, "");
        // Page 0 marks a box that belongs to no page, as real pages count from 1.
        EXPECT_EQ(first.page, 0u);
        EXPECT_EQ(first.box_offset, file.OffsetOf("xml"));
        // The data range holds the content alone, without the box's own header, which starts at
        // box_offset.
        EXPECT_EQ(std::string(file.bytes.begin() + long(first.data_offset),
                              file.bytes.begin() + long(first.data_offset + first.data_length)), xml);
        const jpm_metadata_box& second = (*boxes)[1];
        EXPECT_STREQ(second.type, "uuid");
        // The sixteen bytes are written as 32 lower-case hex digits without hyphens.
        EXPECT_STREQ(second.uuid, "abababababababababababababababab");
        EXPECT_EQ(second.page, 2u);
        // The box sits in the page itself and in none of its layout objects, hence -1.
        EXPECT_EQ(second.layout_object, -1);
        EXPECT_EQ(second.box_offset, file.OffsetOf("uuid"));
        // The UUID is not counted as data: 19 bytes less 16 leaves 3, and the offset points at the
        // first of them, the 1.
        EXPECT_EQ(second.data_length, 3u);
        EXPECT_EQ(file.bytes[second.data_offset], 1);
    }
    const jpm_metadata_box* none = nullptr;
    size_t count = 0;
    EXPECT_EQ(jpm_metadata_boxes(memory->get(), nullptr, &count), JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(jpm_metadata_boxes(memory->get(), &none, nullptr), JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(jpm_metadata_boxes(nullptr, &none, &count), JPM_ERR_BAD_ARGUMENT);
}

TEST_F(Objects, WritePdfTellsTheInputsFailureFromTheOutputs) {
    const fs::path good = Write("good.jpm", bytes_);
    const std::vector<uint8_t> text{'n', 'o', 't', ' ', 'J', 'P', 'M', '\n'};
    const fs::path notJpm = Write("text.jpm", text);
    const std::string out = (directory_ / "out.pdf").string();
    // Every case writes to a name of its own, so whether that output exists tells of that case
    // alone. The third puts a good input before the bad one, and the fourth has good input but a
    // directory that does not exist.
    struct Case {
        std::vector<std::string> inputs;
        std::string output;
        int status;
    } cases[] = {
        {{good.string(), good.string()}, out, JPM_OK},
        {{(directory_ / "absent.jpm").string()}, out + ".2", JPM_ERR_CANNOT_OPEN},
        {{good.string(), notJpm.string()}, out + ".3", JPM_ERR_NOT_JPM},
        {{good.string()}, (directory_ / "no" / "such" / "x.pdf").string(), JPM_ERR_FILE_IO},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.output);
        const jpm::Status written = jpm::WritePdf(one.inputs, one.output);
        // The error may be read only when the call failed, so success is turned into JPM_OK by
        // hand.
        EXPECT_EQ(written ? JPM_OK : written.error().status, one.status);
        if (!written) {
            EXPECT_FALSE(written.error().message.empty());
        }
        EXPECT_EQ(fs::exists(one.output), one.status == JPM_OK);
    }
    std::ifstream pdf(out, std::ios::binary);
    std::string start(5, '\0');
    pdf.read(start.data(), 5);
    EXPECT_EQ(start, "%PDF-");
    // Nothing but the inputs and the one PDF: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 3);
    EXPECT_EQ(jpm_write_pdf(nullptr, 0, out.c_str(), nullptr), JPM_ERR_BAD_ARGUMENT);
}

TEST_F(Objects, CheckAndExtractThroughTheLibrary) {
    const fs::path good = Write("good.jpm", bytes_);
    // Dropping the last 30 bytes leaves a box whose declared length runs past the end of the file.
    const fs::path cut = Write("cut.jpm", std::span(bytes_).first(bytes_.size() - 30));
    const auto valid = jpm::Check(good.string());
    ASSERT_TRUE(valid) << valid.error().message;
    EXPECT_TRUE(valid->valid());
    EXPECT_EQ(valid->pageCount(), 2u);
    const auto damaged = jpm::Check(cut.string());
    // Damage is a finding, not a failure of the call: Check succeeds and the result says the file
    // is not valid. An error status is for a file that could not be examined, such as the absent
    // one below.
    ASSERT_TRUE(damaged);
    EXPECT_FALSE(damaged->valid());
    // Other problems may be reported beside this one, so the loop looks for at least one match
    // that is an error and not a warning.
    bool overrun = false;
    for (const jpm_problem& problem : damaged->problems())
        overrun |= std::string(problem.message) == "box overruns the file" && !problem.warning &&
                   problem.offset < bytes_.size();
    EXPECT_TRUE(overrun);
    EXPECT_EQ(jpm::Check((directory_ / "absent").string()).error().status, JPM_ERR_CANNOT_OPEN);

    ASSERT_TRUE(jpm::Extract(good.string(), (directory_ / "parts").string()));
    EXPECT_TRUE(fs::exists(directory_ / "parts" / "manifest.json"));
    EXPECT_TRUE(fs::exists(directory_ / "parts" / "page1-thumbnail-obj0.j2k"));
    // The target lies beneath a regular file, so no directory can be made there; the input is
    // good, and the status has to blame the output.
    EXPECT_EQ(jpm::Extract(good.string(), (good / "inside").string()).error().status, JPM_ERR_FILE_IO);
    EXPECT_EQ(jpm::Extract((directory_ / "absent").string(), (directory_ / "p2").string()).error().status,
              JPM_ERR_CANNOT_OPEN);
}

}  // namespace
