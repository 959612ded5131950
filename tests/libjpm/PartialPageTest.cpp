// SPDX-License-Identifier: MIT
// A page some of whose objects cannot be read or decoded: the filter draws
// it without them and says nothing, so libjpm must. Each damaged object is
// named by its layout object and place in it, a render fails with
// JPM_ERR_PARTIAL_PAGE unless the options allow it, and a whole page lists
// nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Encoders.h"
#include "JpmWriter.h"
#include <jpm/jpm.h>

#include "toolkit/Toolkit.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

// 48 is a multiple of 8, so 1-bit rows fill whole bytes, and both sides halve exactly for the
// sized renders.
constexpr uint32_t kWidth = 48;
constexpr uint32_t kHeight = 32;

// Packs a 1-bit pattern with the leftmost pixel in the highest bit: x = 10 falls in byte 1 under
// 0x80 >> 2 = 0x20.
std::vector<uint8_t> MaskBits() {
    const uint32_t stride = (kWidth + 7) / 8;
    std::vector<uint8_t> packed(stride * kHeight);
    // Sets runs of 3 pixels in every 9, moved 3 to the left every two rows: row 0 starts with
    // columns 0 to 2, row 2 with 6 to 8. The changing edges give the fax encoder real content to
    // code.
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if ((x / 3 + y / 2) % 3 == 0) packed[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    return packed;
}

// The seed sets how steeply the grey rises across, so the background (3) and the masked image (7)
// differ. Samples wrap at 256: seed 7 at x = 47, y = 31 gives 329 + 155 = 484, stored as 228.
ts::ObjectSpec Grey(uint32_t seed) {
    std::vector<uint8_t> samples;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) samples.push_back(uint8_t(x * seed + y * 5));
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{kWidth, kHeight, 1, 7, 7};
    object.colour = ts::ColourSpecSpec{1, 17, {}};
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(samples), kWidth, kHeight, 1, 8);
    return object;
}

// Carries no colour specification, unlike the grey image: it supplies the 1-bit mask.
ts::ObjectSpec Mmr() {
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{kWidth, kHeight, 1, 0, 3};
    object.codestream = ts::EncodeFax(MaskBits(), kWidth, kHeight, ts::FaxKind::MMR);
    return object;
}

// Layout object 0 a grey background, 1 an MMR mask over a grey image.
ts::DocumentSpec Page() {
    ts::DocumentSpec spec;
    spec.pages = {ts::PageSpec{
        .width = kWidth,
        .height = kHeight,
        .layoutObjects = {{.id = 1, .width = kWidth, .height = kHeight, .style = 1, .objects = {Grey(3)}},
                          {.id = 2, .width = kWidth, .height = kHeight, .style = 0, .objects = {Mmr(), Grey(7)}}}}};
    return spec;
}

// One way to spoil an object of Page(). The two indices serve twice: Target() uses them to pick
// the object to damage, and the tests expect the library to report the same pair.
struct Damage {
    const char* name;
    int32_t layout;
    int32_t object;
    const char* coding;
    int status;  // 0: any decoder status
    // Changes the object before the file is built, so the file around the damaged data is written
    // by the ordinary writer.
    void (*apply)(ts::ObjectSpec& object);
};

// The first entry is also used alone by RowsAndBuffersFailTheSameWay, which looks for "MMR" in the
// error, so it must stay damage to a fax object. The masked image, drawn last, is left out because
// losing it fails the page even when partial pages are allowed; it has a test of its own.
const Damage kDamages[] = {
    {"fax stream ending early", 1, 0, "MMR", 0,
     [](ts::ObjectSpec& o) { o.codestream.resize(o.codestream.size() / 3); }},
    {"fax stream of bad code words", 1, 0, "MMR", 0,
     [](ts::ObjectSpec& o) { std::fill(o.codestream.begin(), o.codestream.end(), uint8_t{0}); }},
    {"JPEG 2000 background whose tiles are noise", 0, 0, "JPEG 2000", 0,
     [](ts::ObjectSpec& o) {
         // Only the second half is overwritten, so the start of the codestream stays as encoded.
         // The multiplier makes neighbouring bytes differ: k = 100 gives 3700, stored as 116.
         for (size_t k = o.codestream.size() / 2; k < o.codestream.size(); ++k) o.codestream[k] = uint8_t(k * 37);
         // The loss of the last bytes comes on top of the noise, so the stream also ends early.
         o.codestream.resize(o.codestream.size() - 7);
     }},
    {"background whose locator misses its codestream box", 0, 0, "JPEG 2000", JPM_ERR_NO_STORAGE,
     [](ts::ObjectSpec& o) { o.codestreamOffset = 0; }},
};

// Returns a reference into `spec`, so damage applied to it lands in the document about to be
// written. The indices are not checked against the page.
ts::ObjectSpec& Target(ts::DocumentSpec& spec, const Damage& damage) {
    return spec.pages[0].layoutObjects[size_t(damage.layout)].objects[size_t(damage.object)];
}

class PartialPage : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "jpm-partial-XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
        directory_ = name;
    }
    // Also a leak check: once a test is over the toolkit must hold no blocks and no bitmap bytes.
    // Each test therefore has to free its images and close its document, and a test stopped early
    // by an ASSERT may report leaks here as well.
    void TearDown() override {
        fs::remove_all(directory_);
        EXPECT_TRUE(toolkit::HeldBlocks().empty()) << toolkit::DescribeHeld();
        EXPECT_EQ(toolkit::HeldBitmapBytes(), 0u) << toolkit::DescribeHeld();
    }

    // Writing the same name again replaces the earlier file, as the loops over kDamages do. The
    // path comes back by value; a c_str() taken from it inside the jpm_open call lasts until that
    // call has returned.
    std::string Write(const std::string& name, const ts::DocumentSpec& spec) {
        const fs::path path = directory_ / name;
        ts::WriteFile(path, ts::BuildJpm(spec).bytes);
        return path.string();
    }

    fs::path directory_;
};

std::vector<jpm_object_failure> Failures(jpm_document* document) {
    const jpm_object_failure* records = nullptr;
    // Starts at a value no test expects, so a call that never set the count could not pass for an
    // empty list.
    size_t count = 99;
    EXPECT_EQ(jpm_page_failures(document, 1, &records, &count), JPM_OK);
    // Copies the records out, so the vector's size and elements do not hang on the library's
    // array. An empty list builds no range from `records`.
    return count ? std::vector<jpm_object_failure>(records, records + count) : std::vector<jpm_object_failure>{};
}

TEST_F(PartialPage, TheWholePageListsNothing) {
    jpm_document* document = nullptr;
    ASSERT_EQ(jpm_open(Write("whole.jpm", Page()).c_str(), nullptr, &document), JPM_OK) << jpm_open_error();
    jpm_image image{};
    EXPECT_EQ(jpm_render_image(document, 1, nullptr, &image), JPM_OK) << jpm_last_error(document);
    EXPECT_NE(image.data, nullptr);
    EXPECT_TRUE(Failures(document).empty());
    // A clean render must leave no error text either, since a partial one leaves its description
    // there.
    EXPECT_STREQ(jpm_last_error(document), "");
    // The same image struct is reused for each render, so its pixels are freed before the next
    // call fills it.
    jpm_image_free(&image);
    EXPECT_EQ(jpm_render_region(document, 1, 8, 4, 16, 8, 8, 4, nullptr, &image), JPM_OK) << jpm_last_error(document);
    jpm_image_free(&image);
    EXPECT_EQ(jpm_thumbnail(document, 16, &image), JPM_OK) << jpm_last_error(document);
    EXPECT_TRUE(Failures(document).empty());
    jpm_image_free(&image);
    jpm_close(document);
}

// A window of the page and a thumbnail composed small are renders of the
// page too: each fails on the damage a whole render fails on, also for a
// window whose last row comes long before the page's.
TEST_F(PartialPage, RegionsAndThumbnailsFailOnADamagedObject) {
    struct Window {
        uint32_t x, y, width, height, outWidth, outHeight;
    };
    // The whole page, a small window at its own size that ends at row 8 of 32, and a window drawn
    // at half size (32 x 16 into 16 x 8).
    const Window kWindows[] = {{0, 0, kWidth, kHeight, kWidth, kHeight},
                               {6, 2, 24, 6, 24, 6},
                               {12, 8, 32, 16, 16, 8}};
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        // Built afresh for each damage, so exactly one object is broken at a time.
        ts::DocumentSpec spec = Page();
        damage.apply(Target(spec, damage));
        jpm_document* document = nullptr;
        ASSERT_EQ(jpm_open(Write("damaged.jpm", spec).c_str(), nullptr, &document), JPM_OK) << jpm_open_error();
        for (const Window& w : kWindows) {
            SCOPED_TRACE("window at " + std::to_string(w.x) + "," + std::to_string(w.y));
            jpm_image image{};
            EXPECT_EQ(jpm_render_region(document, 1, w.x, w.y, w.width, w.height, w.outWidth, w.outHeight, nullptr,
                                        &image),
                      JPM_ERR_PARTIAL_PAGE);
            EXPECT_EQ(image.data, nullptr);
            // Stops the test if the list is empty, because the next line reads its first record.
            ASSERT_EQ(Failures(document).size(), 1u);
            EXPECT_EQ(Failures(document)[0].layout_object, damage.layout);
            EXPECT_NE(std::string(jpm_last_error(document)).find("the page was drawn without 1 object"),
                      std::string::npos);
            uint32_t rows = 0;
            const auto count = [](void* user, const jpm_row*) {
                ++*static_cast<uint32_t*>(user);
                return 0;
            };
            EXPECT_EQ(jpm_render_region_rows(document, 1, w.x, w.y, w.width, w.height, w.outWidth, w.outHeight,
                                             nullptr, count, &rows),
                      JPM_ERR_PARTIAL_PAGE);
            // All rows are delivered although the call fails: a reader taking rows learns that the
            // page is partial only from the status returned at the end.
            EXPECT_EQ(rows, w.outHeight);
            jpm_render_options options = jpm_render_options_default();
            // Allowing partial pages changes the status and hands over the image, but the failure
            // stays listed.
            options.allow_partial = 1;
            EXPECT_EQ(jpm_render_region(document, 1, w.x, w.y, w.width, w.height, w.outWidth, w.outHeight, &options,
                                        &image),
                      JPM_OK);
            EXPECT_EQ(image.width, w.outWidth);
            EXPECT_EQ(Failures(document).size(), 1u);
            jpm_image_free(&image);
        }
        jpm_image thumbnail{};
        // jpm_thumbnail takes no options, so the allowance given to the region renders above does
        // not reach it.
        EXPECT_EQ(jpm_thumbnail(document, 16, &thumbnail), JPM_ERR_PARTIAL_PAGE);
        EXPECT_EQ(thumbnail.data, nullptr);
        ASSERT_EQ(Failures(document).size(), 1u);
        EXPECT_EQ(Failures(document)[0].object, damage.object);
        // Closed before the next pass writes over the same file name.
        jpm_close(document);
    }
}

TEST_F(PartialPage, EachDamagedObjectIsNamedAndFailsTheRenderUnlessAllowed) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        ts::DocumentSpec spec = Page();
        damage.apply(Target(spec, damage));
        jpm_document* document = nullptr;
        ASSERT_EQ(jpm_open(Write("damaged.jpm", spec).c_str(), nullptr, &document), JPM_OK) << jpm_open_error();
        // At the page's own size and composed at another.
        for (const uint32_t width : {0u, kWidth / 2}) {
            SCOPED_TRACE("width " + std::to_string(width));
            jpm_render_options options = jpm_render_options_default();
            // 0 leaves the page at its own width, as the width check below shows; 24 makes the
            // library compose it at half size.
            options.width = width;
            jpm_image image{};
            EXPECT_EQ(jpm_render_image(document, 1, &options, &image), JPM_ERR_PARTIAL_PAGE);
            EXPECT_EQ(image.data, nullptr);
            // Object 0 of a masked layout object is its mask and object 1 its image, so damage at
            // 1, 0 gives "layout object 1's mask".
            const std::string place = "layout object " + std::to_string(damage.layout) + "'s " +
                                      (damage.object == 0 ? "mask" : "image");
            const std::string words = jpm_last_error(document);
            EXPECT_NE(words.find("the page was drawn without 1 object"), std::string::npos) << words;
            // The background has a single object and no mask, so the message calls it just
            // "object"; `place` applies to the masked layer alone.
            EXPECT_NE(words.find(damage.layout == 0 ? "layout object 0's object" : place), std::string::npos) << words;

            const auto failures = Failures(document);
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].layout_object, damage.layout);
            EXPECT_EQ(failures[0].object, damage.object);
            EXPECT_STREQ(failures[0].coding, damage.coding);
            if (damage.status) {
                EXPECT_EQ(failures[0].status, damage.status);
            } else {
                // The exact decoder status is left open, but it has to be negative, as a real
                // failure.
                EXPECT_LT(failures[0].status, 0);
            }
            // The record's own message must appear word for word in the document's error text.
            EXPECT_EQ(words.find(failures[0].message) != std::string::npos, true) << words;

            options.allow_partial = 1;
            EXPECT_EQ(jpm_render_image(document, 1, &options, &image), JPM_OK);
            // The call succeeds, yet the error text still describes the lost object, in the same
            // words as when the render failed.
            EXPECT_STREQ(jpm_last_error(document), words.c_str());
            EXPECT_NE(image.data, nullptr);
            EXPECT_EQ(image.width, width ? width : kWidth);
            EXPECT_EQ(Failures(document).size(), 1u);
            jpm_image_free(&image);
        }
        jpm_close(document);
    }
}

// A layout object of a style the filter does not draw (4) holding an MMR
// object like the mask's: the lost mask is still named as layout object 2's,
// not as the undrawn one.
TEST_F(PartialPage, AnUndrawnLayoutObjectTakesNoFailure) {
    ts::DocumentSpec spec = Page();
    auto& layouts = spec.pages[0].layoutObjects;
    // Inserted at index 1, which moves the masked layer from 1 to 2. Both now hold an MMR object
    // of the same size, so a failure matched by coding or dimensions alone could land on the wrong
    // one.
    layouts.insert(layouts.begin() + 1,
                   {.id = 3, .width = kWidth, .height = kHeight, .style = 4, .objects = {Mmr()}});
    // Taken after the insertion, so index 2 is the masked layer and its object 0 the mask.
    auto& mask = layouts[2].objects[0].codestream;
    std::fill(mask.begin(), mask.end(), uint8_t{0});
    jpm_document* document = nullptr;
    ASSERT_EQ(jpm_open(Write("undrawn.jpm", spec).c_str(), nullptr, &document), JPM_OK) << jpm_open_error();
    jpm_render_options options = jpm_render_options_default();
    options.allow_partial = 1;
    jpm_image image{};
    EXPECT_EQ(jpm_render_image(document, 1, &options, &image), JPM_OK) << jpm_last_error(document);
    jpm_image_free(&image);
    const auto failures = Failures(document);
    ASSERT_EQ(failures.size(), 1u);
    // The undrawn layout object still counts towards the index: the answer is 2, not 1.
    EXPECT_EQ(failures[0].layout_object, 2);
    EXPECT_EQ(failures[0].object, 0);
    EXPECT_STREQ(failures[0].coding, "MMR");
    jpm_close(document);
}

// The filter fails a page whose last drawn object is lost; the list still
// names that object.
TEST_F(PartialPage, ALostLastObjectFailsThePageAndIsNamed) {
    ts::DocumentSpec spec = Page();
    // Object 1 of the second layout object is the image under the mask, the last thing drawn.
    // Cutting it to 40 bytes fixes the length the error message has to quote.
    spec.pages[0].layoutObjects[1].objects[1].codestream.resize(40);
    jpm_document* document = nullptr;
    ASSERT_EQ(jpm_open(Write("last.jpm", spec).c_str(), nullptr, &document), JPM_OK);
    jpm_render_options options = jpm_render_options_default();
    options.allow_partial = 1;
    jpm_image image{};
    // Even with partial pages allowed the render fails, with the storage status instead of
    // JPM_ERR_PARTIAL_PAGE, and no image is handed out.
    EXPECT_EQ(jpm_render_image(document, 1, &options, &image), JPM_ERR_NO_STORAGE);
    EXPECT_EQ(image.data, nullptr);
    const std::string words = jpm_last_error(document);
    EXPECT_NE(words.find("could not be decoded (JPEG 2000, 40 bytes)"), std::string::npos) << words;
    // The list is filled although no page was produced, so a caller can still find out which
    // object was lost.
    const auto failures = Failures(document);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].layout_object, 1);
    EXPECT_EQ(failures[0].object, 1);
    jpm_close(document);
}

TEST_F(PartialPage, RowsAndBuffersFailTheSameWay) {
    ts::DocumentSpec spec = Page();
    kDamages[0].apply(Target(spec, kDamages[0]));
    jpm_document* document = nullptr;
    ASSERT_EQ(jpm_open(Write("cut.jpm", spec).c_str(), nullptr, &document), JPM_OK);
    // One byte per pixel with a row stride of kWidth: 48 * 32 = 1536 bytes.
    std::vector<uint8_t> buffer(kWidth * kHeight);
    EXPECT_EQ(jpm_render_to_buffer(document, 1, nullptr, buffer.data(), kWidth, buffer.size()),
              JPM_ERR_PARTIAL_PAGE);
    uint32_t rows = 0;
    const auto count = [](void* user, const jpm_row*) {
        ++*static_cast<uint32_t*>(user);
        return 0;
    };
    EXPECT_EQ(jpm_render(document, 1, nullptr, count, &rows), JPM_ERR_PARTIAL_PAGE);
    // As with regions, every row of the page arrives before the failing status is returned.
    EXPECT_EQ(rows, kHeight);
    EXPECT_EQ(Failures(document).size(), 1u);
    const jpm_object_failure* records = nullptr;
    size_t found = 0;
    // The document has one page and pages count from 1, so 2 is the first number out of range.
    EXPECT_EQ(jpm_page_failures(document, 2, &records, &found), JPM_ERR_PAGE_NOT_FOUND);
    EXPECT_EQ(jpm_page_failures(document, 1, nullptr, &found), JPM_ERR_BAD_ARGUMENT);
    // The two refused queries have not replaced the render's error text, which still names the fax
    // object.
    EXPECT_NE(std::string(jpm_last_error(document)).find("MMR"), std::string::npos);
    jpm_close(document);
}

}  // namespace
