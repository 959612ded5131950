// SPDX-License-Identifier: MIT
// Small pages through the loaded plug-in, each compared pixel for pixel with
// a page computed here from the objects' source pixels: every compression
// type 0-4 (and uncompressed colour), every drawing style, and a mask with
// an image that differ, placed at non-zero offsets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Encoders.h"
#include "JpmWriter.h"
#include <jpm/jpm.hpp>
#include "toolkit/Toolkit.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

// Writes one-page documents from small synthetic objects, renders each through the library and
// compares the result with colours predicted from the same pixel formulas. A case pairs a factory
// for the layout object with a function giving the expected colour at a page position, so the
// expectation never touches coded data. The parameterised test builds the file in a folder shared
// by the suite, opens it and compares rows as they arrive. Object size and offsets are the same
// for all cases.
constexpr uint32_t kPageWidth = 40, kPageHeight = 24;
// A width of 21 is not a multiple of 8, so each packed row ends in a partly used byte. With the
// offsets below, the object covers page columns 5 to 25 and rows 3 to 15, leaving background on
// all four sides.
constexpr uint32_t kObjectWidth = 21, kObjectHeight = 13;
constexpr uint32_t kOffsetX = 5, kOffsetY = 3;

using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0};

// No symmetry a swap of axes, roles or offsets would keep.
bool MaskBit(uint32_t x, uint32_t y) { return (x * 3 + y * 5) % 7 < 3 || x == 0; }
// At (0, 0) this is clear while MaskBit is set, so a style case that drew the wrong object would
// already differ at the object's first pixel.
bool OtherBit(uint32_t x, uint32_t y) { return (x + 2 * y) % 5 == 1; }
// Within the object no channel wraps: red runs from 10 to 230 and green from 200 down to 44, while
// the remainder keeps blue below 251.
Rgb ImagePixel(uint32_t x, uint32_t y) {
    return {uint8_t(10 + x * 11), uint8_t(200 - y * 13), uint8_t((x * y * 7) % 251)};
}
uint8_t GreyPixel(uint32_t x, uint32_t y) { return uint8_t(7 + x * 9 + y * 3); }

// Packs one bit per pixel, most significant bit first, with every row starting on a new byte. A
// row takes (21 + 7) / 8 = 3 bytes and its last three bits stay zero; pixel x = 10 lands in byte 1
// as 0x20.
std::vector<uint8_t> PackedBits(const std::function<bool(uint32_t, uint32_t)>& bit) {
    const uint32_t rowBytes = (kObjectWidth + 7) / 8;
    std::vector<uint8_t> packed(size_t(rowBytes) * kObjectHeight, 0);
    for (uint32_t y = 0; y < kObjectHeight; ++y)
        for (uint32_t x = 0; x < kObjectWidth; ++x)
            if (bit(x, y)) packed[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return packed;
}

// Callers give the real bit depth; the header field holds it less one, so 8 becomes 7. The data
// must already be coded as compression says.
ts::ObjectSpec Object(std::vector<uint8_t> data, uint16_t components, uint8_t depth,
                      uint8_t compression, uint32_t colourSpace) {
    ts::ObjectSpec object;
    object.imageHeader =
        ts::ImageHeaderSpec{kObjectWidth, kObjectHeight, components, uint8_t(depth - 1), compression};
    object.colour = ts::ColourSpecSpec{1, colourSpace, {}};
    object.codestream = std::move(data);
    return object;
}

// A bilevel object coded with compression type 0-4 (or JPEG 2000, 7).
ts::ObjectSpec Bilevel(uint8_t compression, const std::function<bool(uint32_t, uint32_t)>& bit) {
    const std::vector<uint8_t> packed = PackedBits(bit);
    std::vector<uint8_t> data;
    switch (compression) {
    case 0: data = packed; break;
    case 1: data = ts::EncodeFax(packed, kObjectWidth, kObjectHeight, ts::FaxKind::MH); break;
    case 2: data = ts::EncodeFax(packed, kObjectWidth, kObjectHeight, ts::FaxKind::MR); break;
    case 3: data = ts::EncodeFax(packed, kObjectWidth, kObjectHeight, ts::FaxKind::MMR); break;
    case 4: data = ts::EncodeJbig(packed, kObjectWidth, kObjectHeight); break;
    }
    return Object(std::move(data), 1, 1, compression, 0);
}

ts::ObjectSpec UncompressedColour() {
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < kObjectHeight; ++y)
        for (uint32_t x = 0; x < kObjectWidth; ++x)
            for (uint8_t c : ImagePixel(x, y)) rgb.push_back(c);
    return Object(std::move(rgb), 3, 8, 0, 16);
}

ts::ObjectSpec UncompressedGrey() {
    std::vector<uint8_t> grey;
    for (uint32_t y = 0; y < kObjectHeight; ++y)
        for (uint32_t x = 0; x < kObjectWidth; ++x) grey.push_back(GreyPixel(x, y));
    return Object(std::move(grey), 1, 8, 0, 17);
}

// Uses the same samples as UncompressedColour, but through the JPEG 2000 encoder. The masked cases
// compare exactly, so they count on the shown samples coming back unchanged.
ts::ObjectSpec J2kColour() {
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < kObjectHeight; ++y)
        for (uint32_t x = 0; x < kObjectWidth; ++x)
            for (uint8_t c : ImagePixel(x, y)) rgb.push_back(c);
    return Object(ts::EncodeJ2k(std::span<const uint8_t>(rgb), kObjectWidth, kObjectHeight, 3, 8), 3,
                  8, 7, 16);
}

// The page's pixel where an object pixel (or nothing) lies.
using Expect = std::function<Rgb(uint32_t x, uint32_t y, Rgb background)>;

// Page (5, 3) reads object (0, 0) and page (25, 15) reads (20, 12), while x = 26 is already
// outside. The lower bounds are tested first, so the unsigned subtractions run only when they
// cannot wrap.
Rgb Inside(uint32_t x, uint32_t y, Rgb background, const std::function<Rgb(uint32_t, uint32_t)>& at) {
    if (x < kOffsetX || y < kOffsetY || x - kOffsetX >= kObjectWidth || y - kOffsetY >= kObjectHeight)
        return background;
    return at(x - kOffsetX, y - kOffsetY);
}

// A 1-bit object multiplied onto a white page: black where its bit is set.
Expect BilevelOnWhite(bool (*bit)(uint32_t, uint32_t)) {
    // The function pointer is copied into the closure because the expectation outlives this call;
    // the inner lambda may capture by reference, as Inside uses it before returning.
    return [bit](uint32_t x, uint32_t y, Rgb bg) {
        return Inside(x, y, bg, [&](uint32_t ox, uint32_t oy) { return bit(ox, oy) ? kBlack : bg; });
    };
}

// layoutObject is a factory rather than a ready object, so encoding happens inside the test that
// needs it and not while the list of cases is built.
struct PageCase {
    const char* name;
    std::function<ts::LayoutObjectSpec()> layoutObject;
    uint16_t pageColour;  // 2 black, otherwise white
    Expect expect;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

ts::LayoutObjectSpec Placed(uint8_t style, std::vector<ts::ObjectSpec> objects) {
    return {.id = 1, .verticalOffset = kOffsetY, .horizontalOffset = kOffsetX, .style = style,
            .objects = std::move(objects)};
}

std::vector<PageCase> Cases() {
    std::vector<PageCase> cases;
    const char* names[] = {"Uncompressed", "ModifiedHuffman", "ModifiedRead", "ModifiedModifiedRead",
                           "Jbig"};
    // type is both the index into names and the compression number, so the order of names must
    // follow that numbering. The closure copies it because it runs after the loop has ended.
    for (uint8_t type = 0; type <= 4; ++type)
        cases.push_back({names[type], [type] { return Placed(1, {Bilevel(type, MaskBit)}); }, 1,
                         BilevelOnWhite(MaskBit)});
    cases.push_back({"UncompressedColour", [] { return Placed(1, {UncompressedColour()}); }, 1,
                     [](uint32_t x, uint32_t y, Rgb bg) { return Inside(x, y, bg, ImagePixel); }});
    cases.push_back({"UncompressedGrey", [] { return Placed(1, {UncompressedGrey()}); }, 1,
                     [](uint32_t x, uint32_t y, Rgb bg) {
                         return Inside(x, y, bg, [](uint32_t ox, uint32_t oy) {
                             const uint8_t g = GreyPixel(ox, oy);
                             return Rgb{g, g, g};
                         });
                     }});
    // Styles 1-3 draw their first object alone; the second is never used.
    for (uint8_t style : {1, 2, 3})
        cases.push_back({style == 1 ? "Style1" : style == 2 ? "Style2" : "Style3",
                         [style] { return Placed(style, {Bilevel(3, OtherBit), Bilevel(0, MaskBit)}); },
                         1, BilevelOnWhite(OtherBit)});
    cases.push_back({"Style7DrawsNothing", [] { return Placed(7, {Bilevel(3, MaskBit)}); }, 1,
                     [](uint32_t, uint32_t, Rgb bg) { return bg; }});
    // Style 0: the image shows where the mask is black, the page elsewhere.
    for (uint16_t colour : {1, 2})
        cases.push_back({colour == 1 ? "MaskedImageOnWhite" : "MaskedImageOnBlack",
                         [] { return Placed(0, {Bilevel(3, MaskBit), J2kColour()}); }, colour,
                         [](uint32_t x, uint32_t y, Rgb bg) {
                             return Inside(x, y, bg, [&](uint32_t ox, uint32_t oy) {
                                 return MaskBit(ox, oy) ? ImagePixel(ox, oy) : bg;
                             });
                         }});
    // A grey mask blends: the page is multiplied by it, the image by its inverse.
    cases.push_back({"GreyMaskBlends", [] { return Placed(0, {UncompressedGrey(), J2kColour()}); }, 1,
                     [](uint32_t x, uint32_t y, Rgb bg) {
                         return Inside(x, y, bg, [&](uint32_t ox, uint32_t oy) {
                             const int m = GreyPixel(ox, oy);
                             const Rgb image = ImagePixel(ox, oy);
                             Rgb out;
                             for (int c = 0; c < 3; ++c) {
                                 // With m = 7 at object (0, 0) and image (10, 200, 0) on white,
                                 // the page part is 7 and the image parts are 10, 195 and 0,
                                 // giving (17, 202, 7). Adding 127 before dividing by 255 rounds
                                 // to the nearest value.
                                 const int onPage = (bg[c] * m + 127) / 255;
                                 const int shown = (image[c] * (255 - m) + 127) / 255;
                                 out[c] = uint8_t(std::min(255, onPage + shown));
                             }
                             return out;
                         });
                     }});
    return cases;
}

class CodingsAndStyles : public ::testing::TestWithParam<PageCase> {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/jpm-codings-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }
    static inline fs::path folder_;
};

TEST_P(CodingsAndStyles, RenderMatchesPixelsComputedFromTheSource) {
    const PageCase& c = GetParam();
    ts::DocumentSpec document;
    document.pages.push_back({.width = kPageWidth, .height = kPageHeight, .colour = c.pageColour,
                              .layoutObjects = {c.layoutObject()}});
    const fs::path file = folder_ / (std::string(c.name) + ".jpm");
    ts::WriteFile(file, ts::BuildJpm(document).bytes);

    auto opened = jpm::Document::Open(file.string());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    jpm::Document document_ = std::move(opened.value());
    const Rgb background = c.pageColour == 2 ? kBlack : kWhite;
    size_t differing = 0, rows = 0;
    std::string first;
    auto options = jpm::DefaultRenderOptions();
    options.depth = 24;
    const auto status = document_.Render(1, [&](const jpm::Row& row) {
        const uint32_t y = uint32_t(row.index);
        for (uint32_t x = 0; x < kPageWidth; ++x) {
            const Rgb want = c.expect(x, y, background);
            const uint8_t* got = &row.bytes[size_t(x) * 3];
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
                if (differing++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                            std::to_string(got[0]) + "," + std::to_string(got[1]) + "," +
                            std::to_string(got[2]) + ", want " + std::to_string(want[0]) + "," +
                            std::to_string(want[1]) + "," + std::to_string(want[2]);
            }
        }
        ++rows;
        return true;
    }, options);
    ASSERT_TRUE(status.ok()) << status.error().message;
    // Pixels are compared only in rows that arrive, so without this count a render that delivered
    // no rows would pass.
    EXPECT_EQ(rows, kPageHeight);
    EXPECT_EQ(differing, 0u) << "first: " << first;
}

// GoogleTest builds test names from these, so a case name must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, CodingsAndStyles, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
