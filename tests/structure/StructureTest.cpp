// SPDX-License-Identifier: MIT
// The structure reader and the checker on writer-made documents: what the
// model holds, and the exact place of every problem.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "Encoders.h"
#include "DocumentFixtures.h"
#include "structure/Check.h"
#include "structure/Decode.h"
#include "structure/MappedFile.h"

namespace {

namespace ts = testsupport;
using namespace jpm::structure;

// Builds an 8-bit grey object whose header and codestream agree: the depth field holds bits minus
// one, so 7 means 8 bits. The trims go into the object's offset fields alone; the codestream still
// holds the full w x h image.
ts::ObjectSpec Grey(uint32_t w, uint32_t h, uint32_t trimX = 0, uint32_t trimY = 0) {
    std::vector<uint8_t> samples(size_t(w) * h);
    // The cast wraps at 256, so sample 20 (260) becomes 4. Neighbouring samples differ, which a
    // flat image would not offer.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 13);
    ts::ObjectSpec object;
    object.horizontalOffset = trimX;
    object.verticalOffset = trimY;
    object.imageHeader = ts::ImageHeaderSpec{w, h, 1, 7, 7};
    object.colour = ts::ColourSpecSpec{1, 17, {}};
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(samples), w, h, 1, 8);
    return object;
}

// The base document that most tests here change in one place. Page 0 has layout objects with ids 0
// and 4, page 1 a single 32 x 32 one whose codestream box ends the file. Several tests rely on
// that last place, and on labels such as "page0/lobj1/objc0", which count from zero and not by id.
ts::DocumentSpec TwoPages() {
    ts::DocumentSpec spec;
    ts::ObjectSpec scaled = Grey(16, 12, 3, 2);
    // The vertical fraction comes first: 2/1 down and 3/1 across. The unequal factors, like the
    // unequal trims 3 and 2, let the model test notice swapped axes.
    scaled.scale = ts::Scale{2, 1, 3, 1};
    spec.pages.push_back({.width = 64, .height = 48, .colour = 2, .type = 3, .layoutObjects = {
        {.id = 0, .style = 1, .objects = {Grey(8, 6)}},
        {.id = 4, .width = 40, .height = 30, .verticalOffset = 7, .horizontalOffset = 9, .style = 1,
         .objects = {scaled}}}});
    spec.pages.push_back({.width = 32, .height = 32, .layoutObjects = {{.style = 1, .objects = {Grey(32, 32)}}}});
    return spec;
}

// Returns the first problem whose message contains the words, or null. The pointer leads into the
// document's own list, so the document must be a named variable that outlives it; a temporary
// would leave it dangling. Callers assert that it is not null before reading fields.
const Problem* Find(const Document& document, const std::string& words) {
    for (const Problem& problem : document.problems)
        if (problem.message.find(words) != std::string::npos) return &problem;
    return nullptr;
}

// Joins the problems, one a line with box type and offset, so that a failed expectation shows what
// the reader or checker did report.
std::string Listed(const Document& document) {
    std::string text;
    for (const Problem& problem : document.problems)
        text += problem.message + " (" + problem.boxType + " at " + std::to_string(problem.offset) + ")\n";
    return text;
}

// A page table listing one page box many times: every listing is a page,
// the box's layout objects are read once and shared, and a budget bounds
// what is kept whatever the file lists.
TEST(Structure, APageBoxListedManyTimesIsReadOnce) {
    // 300 layout objects in one page box, which the page table lists 2000 times.
    const ts::JpmFile file = documentfixtures::RepeatedPageBox(300, 2000);
    const Document document = Read(file.bytes);
    ASSERT_EQ(document.pages.size(), 2000u);
    size_t twice = 0;
    // Adds the comparison as 0 or 1. The first listing is no repeat, so 2000 listings give 1999 of
    // these problems.
    for (const Problem& problem : document.problems) twice += problem.message == "page box listed twice";
    EXPECT_EQ(twice, 1999u);
    const Page& first = document.pages.front();
    ASSERT_EQ(first.layoutObjects.size(), 300u);
    EXPECT_EQ(first.layoutObjects[299].id, 300);
    // The fixture places object l at column l / 62, and 299 / 62 is 4. Together with the id, l + 1
    // = 300, this shows that the last object was read in its right place.
    EXPECT_EQ(first.layoutObjects[299].x, 4u);
    for (const Page& page : document.pages) {
        // An assertion and not an expectation, so that a failure ends the test at the first bad
        // page and does not print up to 2000 reports.
        ASSERT_TRUE(page.layoutObjects.SameAs(first.layoutObjects)) << page.number;
        EXPECT_EQ(page.width, 64u);
        EXPECT_EQ(page.boxOffset, first.boxOffset);
    }
    EXPECT_EQ(document.pages.back().number, 2000u);

    // Within 64 KiB the reader keeps a few hundred boxes and pages, and says so.
    const Document bounded = Read(file.bytes, LimitsWithin(64 << 10));
    // The bound is checked on the boxes and the pages separately, as count times record size, so a
    // larger record lowers how many may be kept.
    EXPECT_LE(bounded.boxes.size() * sizeof(BoxRecord), 64u << 10);
    EXPECT_LE(bounded.pages.size() * sizeof(Page), 64u << 10);
    EXPECT_LT(bounded.pages.size(), 2000u);
    EXPECT_NE(Find(bounded, "more boxes than the reader keeps"), nullptr) << Listed(bounded);
    EXPECT_NE(Find(bounded, "more pages than the reader keeps"), nullptr) << Listed(bounded);
}

TEST(Structure, ModelHoldsPagesLayoutObjectsAndWhereTheDataLies) {
    const ts::JpmFile file = ts::BuildJpm(TwoPages());
    // Check is used here, not Read, so the validity asserted next also covers decoding the
    // codestreams.
    const Document document = Check(file.bytes);
    ASSERT_TRUE(document.Valid()) << Listed(document);
    ASSERT_EQ(document.pages.size(), 2u);
    const Page& page = document.pages[0];
    EXPECT_EQ(page.boxOffset, file.OffsetOf("page0"));
    EXPECT_EQ(page.width, 64u);
    EXPECT_EQ(page.height, 48u);
    EXPECT_EQ(page.colour, 2);
    // The spec gives no resolution, so the 150 dpi default shows up.
    EXPECT_EQ(page.xResolution, 150);
    ASSERT_EQ(page.layoutObjects.size(), 2u);
    EXPECT_TRUE(page.layoutObjects[0].thumbnail);
    // Compares addresses: the thumbnail must be the element in the page's own list, not a copy of
    // it.
    EXPECT_EQ(page.Thumbnail(), &page.layoutObjects[0]);
    const LayoutObject& layout = page.layoutObjects[1];
    EXPECT_FALSE(layout.thumbnail);
    EXPECT_EQ(layout.id, 4);
    EXPECT_EQ(layout.x, 9u);
    EXPECT_EQ(layout.y, 7u);
    EXPECT_EQ(layout.width, 40u);
    ASSERT_EQ(layout.objects.size(), 1u);
    const Object& object = layout.objects[0];
    EXPECT_EQ(object.coding, Coding::Jpeg2000);
    EXPECT_EQ(object.width, 16u);
    EXPECT_EQ(object.bitsPerComponent, 8);
    EXPECT_EQ(object.colourSpace, 17u);
    EXPECT_EQ(object.horizontalOffset, 3u);
    EXPECT_EQ(object.verticalOffset, 2u);
    ASSERT_TRUE(object.scale);
    EXPECT_EQ(object.scale->verticalNumerator, 2);
    EXPECT_EQ(object.scale->horizontalNumerator, 3);
    const std::string data = "page0/lobj1/objc0/jp2c";
    EXPECT_EQ(object.dataBoxOffset, file.OffsetOf(data));
    // A plain box header is 8 bytes, 4 of length and 4 of type, so the data starts 8 bytes after
    // the box and is 8 bytes shorter than it.
    EXPECT_EQ(object.dataOffset, file.OffsetOf(data) + 8);
    EXPECT_EQ(object.dataLength, file.boxes.at(data).size - 8);
    EXPECT_FALSE(document.pages[1].layoutObjects[0].thumbnail);
    // Every box of the tree, with its nesting.
    size_t ihdr = 0;
    for (const BoxRecord& box : document.boxes)
        if (box.type == "ihdr") {
            ++ihdr;
            // Depth counts from 0 at the top level: page 0, lobj 1, objc 2, jp2h 3, ihdr 4.
            EXPECT_EQ(box.depth, 4);
            // The parent is an index into the same box list, so the list must keep its order for
            // the nesting to hold.
            EXPECT_EQ(document.boxes[size_t(box.parent)].type, "jp2h");
        }
    // One image header for each of the three objects: two on the first page and one on the second.
    EXPECT_EQ(ihdr, 3u);
}

TEST(Structure, ResolutionComesFromDisplayThenCaptureThenDefault) {
    // Builds the ten bytes of a resolution box: for each axis a big-endian 16-bit numerator over a
    // denominator of 1, then two exponents of 0. Both axes get the same value, so axis order is
    // left to the next test.
    auto resolution = [](uint16_t perMetre) {
        return std::vector<uint8_t>{uint8_t(perMetre >> 8), uint8_t(perMetre), 0, 1,
                                    uint8_t(perMetre >> 8), uint8_t(perMetre), 0, 1, 0, 0};
    };
    // The dpi values follow from dots per metre times 0.0254: 7874 gives 199.9996 and 11811 gives
    // 299.9994, hence the tolerance of 0.01 below. The last case holds both boxes with the capture
    // one first, so taking the first box found would fail it.
    struct Case {
        std::vector<std::string> boxes;
        double dpi;
        std::string source;
    } cases[] = {{{}, 150, "default"},
                 {{"resc"}, 200, "capture"},
                 {{"resd"}, 300, "display"},
                 {{"resc", "resd"}, 300, "display"}};
    for (const Case& c : cases) {
        ts::Switches switches;
        ts::Box box = ts::RawBox("res ");
        for (const auto& type : c.boxes) box.children.push_back(ts::RawBox(type, resolution(type == "resc" ? 7874 : 11811)));
        // With no inner boxes the whole "res " box is left out, so the default case tests a page
        // without one, not an empty one.
        if (!c.boxes.empty()) switches.inserts.push_back({"page0", 1, box});
        const ts::JpmFile file = ts::BuildJpm(TwoPages(), switches);
        const Document document = Read(file.bytes);
        // Read may report problems and still return a model, so the page list is checked before
        // its first element is used.
        ASSERT_FALSE(document.pages.empty());
        EXPECT_NEAR(document.pages[0].xResolution, c.dpi, 0.01) << c.source;
        EXPECT_NEAR(document.pages[0].yResolution, c.dpi, 0.01) << c.source;
        EXPECT_EQ(document.pages[0].resolutionSource, c.source);
    }
}

// A fax page: 204 dpi across, 98 down, each axis with an exponent of its
// own (8031.5 = 16063 / 2 x 10^0 and 3858 = 3858 / 10 x 10^1 per metre).
TEST(Structure, EachAxisOfAResolutionTakesItsOwnExponent) {
    ts::DocumentSpec spec = TwoPages();
    // The fields run vertical fraction, horizontal fraction, vertical exponent, horizontal
    // exponent. With the exponents exchanged, the width would come out near 2040 dpi and the
    // height near 9.8, so the mistake cannot slip through.
    spec.pages[0].captureResolution = ts::ResolutionSpec{3858, 10, 16063, 2, 1, 0};
    // The same values with the axes exchanged and in the display box, so that neither axis nor box
    // kind has a path of its own left untested.
    spec.pages[1].displayResolution = ts::ResolutionSpec{16063, 2, 3858, 10, 0, 1};
    const Document document = Read(ts::BuildJpm(spec).bytes);
    ASSERT_EQ(document.pages.size(), 2u);
    EXPECT_NEAR(document.pages[0].xResolution, 8031.5 * 0.0254, 0.001);
    EXPECT_NEAR(document.pages[0].yResolution, 3858 * 0.0254, 0.001);
    EXPECT_EQ(document.pages[0].resolutionSource, "capture");
    EXPECT_NEAR(document.pages[1].xResolution, 3858 * 0.0254, 0.001);
    EXPECT_NEAR(document.pages[1].yResolution, 8031.5 * 0.0254, 0.001);
    EXPECT_EQ(document.pages[1].resolutionSource, "display");
}

// The last codestream box rewritten with a 64-bit length header (length
// field 1, then 8 bytes): its data starts 16 bytes in. The filter does not
// draw from such a box, so the checker says the file will not render.
TEST(Check, ACodestreamBoxWithA64BitLengthHeader) {
    ts::JpmFile built = ts::BuildJpm(TwoPages());
    std::vector<uint8_t>& bytes = built.bytes;
    // A copy of the box's place as first written. The label map is not updated when the bytes
    // change below, but what lies before this box keeps its offset, so the object header can still
    // be looked up.
    const ts::Placed last = built.boxes.at("page1/lobj0/objc0/jp2c");
    // The rewrite drops the tail from this box on and appends a new one. A box behind it would be
    // lost, so the box must end the file.
    ASSERT_EQ(last.offset + last.size, bytes.size());
    // Copied out before the resize below cuts these bytes off; it also serves as the expected data
    // later.
    const std::vector<uint8_t> data(bytes.begin() + long(last.offset + 8), bytes.end());
    // The old size counts an 8-byte header and the new one takes 16. A box of 100 bytes becomes
    // 108 long, with the same 92 bytes of data.
    const uint64_t length = last.size + 8;
    std::vector<uint8_t> header{0, 0, 0, 1, 'j', 'p', '2', 'c'};
    // Appends the length as eight bytes, most significant first, behind the length field of 1 and
    // the type.
    for (int shift = 56; shift >= 0; shift -= 8) header.push_back(uint8_t(length >> shift));
    bytes.resize(size_t(last.offset));
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    // The object's locator gives the box's new length.
    const size_t field = size_t(built.boxes.at("page1/lobj0/objc0/ohdr").offset + 8 + 18);
    for (int i = 0; i < 4; ++i) bytes[field + size_t(i)] = uint8_t(length >> (24 - 8 * i));

    const Document document = Check(bytes);
    ASSERT_EQ(document.pages.size(), 2u);
    const Object& object = document.pages[1].layoutObjects[0].objects[0];
    ASSERT_TRUE(object.hasData) << Listed(document);
    EXPECT_EQ(object.dataBoxOffset, last.offset);
    EXPECT_EQ(object.dataOffset, last.offset + 16);
    EXPECT_EQ(object.dataLength, data.size());
    // Comparing the bytes themselves catches a data start that is off by the 8 extra header bytes,
    // which a matching length alone would not.
    const auto span = DataOf(bytes, object);
    EXPECT_EQ(std::vector<uint8_t>(span.begin(), span.end()), data);
    const Problem* problem = Find(document, "64-bit length");
    ASSERT_NE(problem, nullptr) << Listed(document);
    // An error and not a warning, so this one header form makes the document invalid although its
    // data is sound.
    EXPECT_FALSE(problem->warning);
    EXPECT_EQ(problem->page, 2u);
    EXPECT_EQ(problem->offset, last.offset);
    // The codestream is unchanged and must still decode; the complaint is about the header alone.
    EXPECT_EQ(Find(document, "does not decode"), nullptr) << Listed(document);
}

// Pages listed beyond the count the compound header declares make the file
// invalid and are left out of the model; an object placed exactly at the
// page's edge (or beyond) is worth a warning.
TEST(Check, PagesBeyondTheDeclaredCountAndObjectsAtTheEdge) {
    ts::DocumentSpec fewer = TwoPages();
    // Two pages are still written and listed; the header alone claims one.
    fewer.pageCount = 1;
    const Document declared = Check(ts::BuildJpm(fewer).bytes);
    EXPECT_FALSE(declared.Valid());
    EXPECT_EQ(declared.pages.size(), 1u);
    const Problem* beyond = Find(declared, "page beyond the declared page count");
    ASSERT_NE(beyond, nullptr) << Listed(declared);
    EXPECT_FALSE(beyond->warning);

    // The page is 32 x 32 and the object 1 x 1, so (31, 31) is the last pixel inside. A coordinate
    // of 32 on one axis is already outside, which tests x and y separately.
    for (const auto& [x, y, warned] : {std::tuple{31u, 31u, false}, std::tuple{32u, 0u, true},
                                       std::tuple{0u, 32u, true}, std::tuple{40u, 40u, true}}) {
        ts::DocumentSpec placed = TwoPages();
        placed.pages[1].layoutObjects[0].width = 1;
        placed.pages[1].layoutObjects[0].height = 1;
        placed.pages[1].layoutObjects[0].horizontalOffset = x;
        placed.pages[1].layoutObjects[0].verticalOffset = y;
        const Document document = Check(ts::BuildJpm(placed).bytes);
        const Problem* outside = Find(document, "placed outside its page");
        EXPECT_EQ(outside != nullptr, warned) << x << ", " << y << "\n" << Listed(document);
        if (outside) {
            EXPECT_TRUE(outside->warning);
        }
        // A misplaced object is worth a warning at most, so the document stays valid in all four
        // cases.
        EXPECT_EQ(document.Valid(), true) << x << ", " << y << "\n" << Listed(document);
    }
}

// Ten objects whose locators all name one codestream: it is decoded once,
// so a budget of one and a half objects' pixels checks them all; ten
// distinct codestreams spend it after the first.
TEST(Check, SharedDataIsDecodedOnceAndTheBudgetBoundsTheRest) {
    for (const bool shared : {true, false}) {
        ts::DocumentSpec spec;
        ts::PageSpec page{.width = 64, .height = 64};
        // The ids start at 1 because id 0 would make the first layout object a thumbnail, as in
        // TwoPages.
        for (int l = 0; l < 10; ++l) page.layoutObjects.push_back({.id = uint16_t(l + 1), .style = 1, .objects = {Grey(16, 12)}});
        spec.pages = {page};
        if (shared) {
            // Nine objects get four zero bytes of their own, which are no codestream. If a locator
            // were ignored, the check for "does not decode" at the end of the loop would catch it.
            for (int l = 1; l < 10; ++l) spec.pages[0].layoutObjects[size_t(l)].objects[0].codestream = {0, 0, 0, 0};
            const uint64_t first = ts::BuildJpm(spec).OffsetOf("page0/lobj0/objc0/jp2c");
            // The offset comes from a build made after the codestreams were shortened, so it also
            // holds for the final build, where just the locators change.
            for (int l = 1; l < 10; ++l) spec.pages[0].layoutObjects[size_t(l)].objects[0].codestreamOffset = first;
        }
        const ts::JpmFile file = ts::BuildJpm(spec);
        Limits limits;
        // Comes to 288 pixels, against 192 for one object. Shared data spends 192 once and fits;
        // with distinct data the second object would bring the total to 384.
        limits.maxCheckedPixels = 16 * 12 * 3 / 2;
        const Document document = Check(file.bytes, limits);
        ASSERT_EQ(document.pages.size(), 1u);
        std::set<uint64_t> offsets;
        for (const LayoutObject& layout : document.pages[0].layoutObjects) offsets.insert(layout.objects[0].dataOffset);
        // Confirms the setup itself: one data offset when shared, ten when not.
        EXPECT_EQ(offsets.size(), shared ? 1u : 10u);
        const Problem* spent = Find(document, "budget of 288 pixels is spent");
        EXPECT_EQ(spent != nullptr, !shared) << Listed(document);
        if (spent) {
            EXPECT_TRUE(spent->warning);
            // Indices count from zero, so this is the second layout object, the first that no
            // longer fits the budget.
            EXPECT_EQ(spent->layoutObject, 1);
        }
        // Data left unchecked for lack of budget must not be reported as undecodable.
        EXPECT_EQ(Find(document, "does not decode"), nullptr) << Listed(document);
    }
}

TEST(Check, TruncatedObjectIsReportedAtItsDataBox) {
    ts::DocumentSpec spec = TwoPages();
    // Built whole just to learn where the last box lies. The cut build uses the same spec, so the
    // offsets are the same in both.
    ts::JpmFile whole = ts::BuildJpm(spec);
    // The last codestream box is page 2's; cut the file in its middle.
    const auto& last = whole.boxes.at("page1/lobj0/objc0/jp2c");
    ts::Switches switches;
    // Half the box's size leaves its header and some data in the file, so the box is still
    // recognised and its length runs past the end.
    switches.truncateAt = size_t(last.offset + last.size / 2);
    const ts::JpmFile cut = ts::BuildJpm(spec, switches);
    const Document document = Check(cut.bytes);
    EXPECT_FALSE(document.Valid());
    const Problem* overrun = Find(document, "overruns the file");
    ASSERT_NE(overrun, nullptr) << Listed(document);
    EXPECT_EQ(overrun->offset, last.offset);
    EXPECT_EQ(overrun->boxType, "jp2c");
    // The one cut gives two problems at the same box: its length overruns the file, and what is
    // left of its data does not decode.
    const Problem* decode = Find(document, "does not decode");
    ASSERT_NE(decode, nullptr) << Listed(document);
    EXPECT_EQ(decode->offset, last.offset);
    // Pages are numbered from 1, while layout objects and objects are indexed from 0.
    EXPECT_EQ(decode->page, 2u);
    EXPECT_EQ(decode->layoutObject, 0);
    EXPECT_EQ(decode->object, 0);
}

TEST(Check, BoxOverrunningItsParentIsReportedAtItsHeader) {
    ts::Switches switches;
    // Writes a false length of 4000 into the box's header and leaves its content as it was, so the
    // labelled offset still marks the header to be reported.
    switches.lengths["page0/lobj1/objc0/scal"] = 4000;
    const ts::JpmFile file = ts::BuildJpm(TwoPages(), switches);
    const Document document = Check(file.bytes);
    const Problem* overrun = Find(document, "overruns its parent");
    ASSERT_NE(overrun, nullptr) << Listed(document);
    EXPECT_EQ(overrun->offset, file.OffsetOf("page0/lobj1/objc0/scal"));
    EXPECT_EQ(overrun->boxType, "scal");
    EXPECT_FALSE(document.Valid());
}

TEST(Check, StructuralProblemsNameTheirBoxAndPlace) {
    // A case changes either the spec, before the tree is built, or the switches, which alter what
    // is written. The words need to be just a part of the message, but box type and offset must
    // match exactly.
    struct Case {
        const char* name;
        std::function<void(ts::DocumentSpec&, ts::Switches&)> make;
        std::string words, box, label;  // label: the box whose offset is reported
    };
    // The reported box is not always the one altered. A declared width of 31 over a 32-wide
    // codestream is reported at the codestream. A renamed file type box is reported as the "ftyp"
    // that is absent, at the place of the box that now reads "free". Offset 3 falls inside the
    // first box's header, so no box starts there.
    const Case cases[] = {
        {"page count", [](ts::DocumentSpec& s, ts::Switches&) { s.pageCount = 0xFFFFFFFF; },
         "declares 4294967295 pages", "mhdr", "mhdr"},
        {"codestream locator",
         [](ts::DocumentSpec& s, ts::Switches&) { s.pages[1].layoutObjects[0].objects[0].codestreamOffset = 3; },
         "points at no box", "ohdr", "page1/lobj0/objc0/ohdr"},
        {"no scale", [](ts::DocumentSpec& s, ts::Switches&) { s.pages[1].layoutObjects[0].objects[0].scale.reset(); },
         "without a scale box", "objc", "page1/lobj0/objc0"},
        {"declared size",
         [](ts::DocumentSpec& s, ts::Switches&) { s.pages[1].layoutObjects[0].objects[0].imageHeader->width = 31; },
         "does not decode", "jp2c", "page1/lobj0/objc0/jp2c"},
        {"style", [](ts::DocumentSpec& s, ts::Switches&) { s.pages[1].layoutObjects[0].style = 0; },
         "style 0 needs 2 objects", "lobj", "page1/lobj0"},
        {"layout count", [](ts::DocumentSpec& s, ts::Switches&) { s.pages[1].layoutCount = 3; },
         "declares 3 layout objects", "phdr", "page1/phdr"},
        {"file type", [](ts::DocumentSpec&, ts::Switches& w) { w.types["filetype"] = "free"; },
         "no file type box", "ftyp", "filetype"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh spec and fresh switches for each case, so that one case's damage does not reach
        // the next.
        ts::DocumentSpec spec = TwoPages();
        ts::Switches switches;
        c.make(spec, switches);
        const ts::JpmFile file = ts::BuildJpm(spec, switches);
        const Document document = Check(file.bytes);
        EXPECT_FALSE(document.Valid());
        const Problem* problem = Find(document, c.words);
        ASSERT_NE(problem, nullptr) << Listed(document);
        EXPECT_EQ(problem->boxType, c.box);
        EXPECT_EQ(problem->offset, file.OffsetOf(c.label));
    }
}

TEST(Check, CollectionLoopsAndHugeCountsEndWithoutRunningAway) {
    ts::DocumentSpec spec = TwoPages();
    // Collection 0 lists page 0 and links to collection 1, which lists page 1 and links back.
    // Following the links must end with both pages found once, and the loop by itself does not
    // make the file invalid.
    spec.collections = {{{ts::CollectionChild::Table({0}), ts::CollectionChild::Link(1)}},
                        {{ts::CollectionChild::Table({1}), ts::CollectionChild::Link(0)}}};
    const Document looped = Check(ts::BuildJpm(spec).bytes);
    EXPECT_EQ(looped.pages.size(), 2u);
    EXPECT_TRUE(looped.Valid());

    // A page table that declares 2^32 - 1 entries and holds two.
    ts::Switches switches;
    ts::JpmFile file = ts::BuildJpm(TwoPages());
    // The entry count is the first field of the page table, right after its 8-byte box header.
    const size_t count = size_t(file.OffsetOf("pcol0/0") + 8);
    file.bytes[count] = file.bytes[count + 1] = file.bytes[count + 2] = file.bytes[count + 3] = 0xFF;
    const Document huge = Check(file.bytes);
    // The pages come from the entries that are there, so the huge count neither adds pages nor
    // loses the two real ones.
    EXPECT_EQ(huge.pages.size(), 2u);
    const Problem* problem = Find(huge, "declares 4294967295 entries and holds 2");
    ASSERT_NE(problem, nullptr) << Listed(huge);
    EXPECT_EQ(problem->offset, file.OffsetOf("pcol0/0"));
}

TEST(Check, SampleIsValidAndItsSealDeclaresMoreBitsThanItHolds) {
    // The mapping must stay in scope while its bytes are read, hence a named variable. The path is
    // built from the source directory set at compile time, so the test does not depend on where it
    // runs.
    const MappedFile sample(std::string(JPM_SOURCE_DIR) + "/examples/sample.jpm");
    const Document document = Check(sample.bytes());
    EXPECT_TRUE(document.Valid()) << Listed(document);
    EXPECT_EQ(document.pages.size(), 2u);
    const Problem* precision = Find(document, "declares 4 bits per component, the data holds 3");
    ASSERT_NE(precision, nullptr) << Listed(document);
    // Declaring more bits than the data has is a warning, which is why the sample still counts as
    // valid.
    EXPECT_TRUE(precision->warning);
    EXPECT_EQ(precision->page, 1u);
    EXPECT_EQ(precision->layoutObject, 3);
}

TEST(Decode, GreyLevelsOfADeclaredDepthAreStretchedAsComposed) {
    // Levels 0..15 at 4 bits: the composition shows (level + 1) x 16 - 1, and 0 as 0.
    std::vector<uint8_t> levels(16);
    for (size_t i = 0; i < 16; ++i) levels[i] = uint8_t(i);
    ts::DocumentSpec spec;
    ts::ObjectSpec object;
    // The depth field of 3 declares 4 bits, the same depth the codestream is encoded with below.
    object.imageHeader = ts::ImageHeaderSpec{16, 1, 1, 3, 7};
    object.colour = ts::ColourSpecSpec{1, 17, {}};
    object.codestream = ts::EncodeJ2k(std::span<const uint8_t>(levels), 16, 1, 1, 4);
    spec.pages.push_back({.width = 16, .height = 1, .layoutObjects = {{.style = 1, .objects = {object}}}});
    const ts::JpmFile file = ts::BuildJpm(spec);
    const Document document = Read(file.bytes);
    const DecodedImage image = Decode(file.bytes, document.pages[0].layoutObjects[0].objects[0]);
    ASSERT_TRUE(image.ok()) << image.error;
    ASSERT_EQ(image.pixels.size(), 16u);
    EXPECT_EQ(image.pixels[0], 0);
    // (1 + 1) x 16 - 1 = 31. Plain stretching by 255 / 15 would give 17 here but the same 0 and
    // 255 at the ends, so this level tells the two rules apart.
    EXPECT_EQ(image.pixels[1], 31);
    EXPECT_EQ(image.pixels[15], 255);
}

// Three 8-bit components uncompressed: 24 bits a pixel, each pixel's own
// R, G and B; the data cut to a third is too short, not a grey image.
TEST(Decode, UncompressedColourHoldsEveryComponent) {
    // 5 x 3 pixels make 45 bytes in rows of 15. The odd row length would reveal padding added to
    // rows on the way.
    const uint32_t w = 5, h = 3;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + 11);
    ts::ObjectSpec object;
    object.imageHeader = ts::ImageHeaderSpec{w, h, 3, 7, 0};
    object.colour = ts::ColourSpecSpec{1, 16, {}};
    object.codestream = rgb;
    ts::DocumentSpec spec;
    spec.pages.push_back({.width = w, .height = h, .layoutObjects = {{.style = 1, .objects = {object}}}});
    const ts::JpmFile file = ts::BuildJpm(spec);
    // The document returned by Read is a temporary that lives until the whole expression ends,
    // long enough for Decode to use the object inside it.
    const DecodedImage image = Decode(file.bytes, Read(file.bytes).pages[0].layoutObjects[0].objects[0]);
    ASSERT_TRUE(image.ok()) << image.error;
    EXPECT_EQ(image.bitsPerPixel, 24u);
    EXPECT_EQ(image.pixels, rgb);
    EXPECT_TRUE(Check(file.bytes).Valid());

    // Leaves 15 bytes, exactly one for each of the 15 pixels, so a decoder that overlooked the
    // component count would accept them as grey.
    spec.pages[0].layoutObjects[0].objects[0].codestream.resize(rgb.size() / 3);
    const ts::JpmFile cut = ts::BuildJpm(spec);
    const Document document = Check(cut.bytes);
    EXPECT_FALSE(document.Valid());
    EXPECT_NE(Find(document, "does not decode"), nullptr) << Listed(document);
}

}  // namespace

namespace {

TEST(Check, BoxesNoWalkReachesAreWarnedOf) {
    ts::Switches switches;
    // The last argument is the label under which the file records the box's place; the lookups
    // below depend on it.
    switches.inserts.push_back({"", 3, ts::RawBox("page", {}, "stray page")});
    switches.inserts.push_back({"", 3, ts::RawBox("pcol", {}, "stray collection")});
    const ts::JpmFile file = ts::BuildJpm(TwoPages(), switches);
    const Document document = Check(file.bytes);
    EXPECT_TRUE(document.Valid()) << Listed(document);
    const Problem* page = Find(document, "page box listed by no page table");
    ASSERT_NE(page, nullptr) << Listed(document);
    // A warning: a box that is not reached does no harm to the pages that are, so the document
    // stays valid.
    EXPECT_TRUE(page->warning);
    EXPECT_EQ(page->offset, file.OffsetOf("stray page"));
    const Problem* collection = Find(document, "page collection reached from no");
    ASSERT_NE(collection, nullptr) << Listed(document);
    EXPECT_EQ(collection->offset, file.OffsetOf("stray collection"));
}

// A file of a box per problem: past the limit the problems are counted in
// one closing problem, an error when an error is among those not listed
// (here the last object's data, checked after the stray boxes are noted).
TEST(Check, ProblemsPastTheLimitAreCountedInOne) {
    for (const bool undecodable : {false, true}) {
        SCOPED_TRACE(undecodable ? "an error among them" : "warnings only");
        ts::DocumentSpec spec = TwoPages();
        // These eight bytes do not decode, which adds one error behind the warnings of the stray
        // boxes.
        if (undecodable) spec.pages[1].layoutObjects[0].objects[0].codestream = {0xFF, 0x4F, 0xFF, 0x51, 1, 2, 3, 4};
        ts::Switches switches;
        // Six stray pages guarantee at least six problems, so a limit of four is passed in both
        // rounds.
        for (int k = 0; k < 6; ++k)
            switches.inserts.push_back({"", 3, ts::RawBox("page", {}, "stray page " + std::to_string(k))});
        const ts::JpmFile file = ts::BuildJpm(spec, switches);
        const Document whole = Check(file.bytes);
        ASSERT_GE(whole.problems.size(), 6u) << Listed(whole);
        EXPECT_EQ(whole.Valid(), !undecodable) << Listed(whole);

        Limits limits;
        limits.maxProblems = 4;
        const Document capped = Check(file.bytes, limits);
        // Four listed problems and the closing one: the limit does not count the closing problem.
        ASSERT_EQ(capped.problems.size(), 5u) << Listed(capped);
        // What is kept is the start of the full list in the same order, not a choice by severity.
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(capped.problems[k].message, whole.problems[k].message) << k;
        const Problem& more = capped.problems.back();
        // If the full check finds six problems, the text must be "2 more problems are not listed";
        // with the undecodable object it also mentions errors.
        EXPECT_EQ(more.message, std::to_string(whole.problems.size() - 4) + " more problems are not listed" +
                                    (undecodable ? ", errors among them" : ""));
        EXPECT_EQ(more.warning, !undecodable);
        // The closing problem takes on the severity of what it stands for, so that capping the
        // list cannot turn an invalid file into a valid one.
        EXPECT_EQ(capped.Valid(), whole.Valid());
        // The reader alone closes its own list the same way.
        const Document read = Read(file.bytes, limits);
        ASSERT_EQ(read.problems.size(), 5u) << Listed(read);
        // Expected in both rounds: Read does not decode the object data, so the undecodable
        // codestream leaves just warnings behind its limit.
        EXPECT_TRUE(read.problems.back().warning);
    }
}

}  // namespace
