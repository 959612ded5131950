// SPDX-License-Identifier: MIT
// Box reading, identification, the compound-header search, page tables
// across collections and page parsing.
#include <cstring>

#include "FilterFixture.h"

using namespace filtertest;
using namespace testsupport;
using namespace fltjpm;

namespace {

// Packed record fields are read by value: gtest's checks bind references.
template <class T>
T Copy(T value) {
    return value;
}

// The helpers share one path: identify the file, then find the compound header and build the page
// table, then, in Parse only, read one page. Tests that care only about the table call BuildTable,
// so a fault in page reading cannot hide a table result. The file handle is local to each helper,
// so later checks can look only at what was stored in the ParsedDocument.
class ParserTest : public FilterTest {
protected:
    // Identifies, builds the page table and reads the page, as fltInfo does.
    StatusCode Parse(const std::vector<uint8_t>& bytes, ParsedDocument& doc, uint32_t page = 1) {
        FileCloser file{Open(bytes)};
        StatusCode status = IdentifyFile(file.file, doc.document);
        // The search starts at the position IdentifyFile leaves, just past the file-type box, so
        // these two calls must stay in this order on the same handle with no seek between them.
        if (status == STATUS_SUCCESS) status = FindCompoundHeader(doc.document, file.file);
        if (status != STATUS_SUCCESS) return status;
        // Page numbers count from 1. The number is set before ReadPage, which takes the page to
        // read from the document.
        doc->pageNumber = page;
        return ReadPage(file.file, doc.document);
    }

    StatusCode BuildTable(const std::vector<uint8_t>& bytes, ParsedDocument& doc) {
        FileCloser file{Open(bytes)};
        StatusCode status = IdentifyFile(file.file, doc.document);
        return status == STATUS_SUCCESS ? FindCompoundHeader(doc.document, file.file) : status;
    }

    static std::vector<uint64_t> TableOffsets(ParsedDocument& doc) {
        std::vector<uint64_t> offsets;
        // The bound is the number of entries kept, not pageCount. The two can differ, as when
        // entries are left out by type or the header announces more pages than the table holds.
        for (uint32_t i = 0; i < doc->pageTableUsed; ++i)
            offsets.push_back(Copy(doc->pageTable[i].locator.offset));
        return offsets;
    }
};

// Each page gets its own width, 10, 11, 12 and so on, and no layout objects, which is enough for
// tests of the page table.
DocumentSpec Pages(size_t count) {
    DocumentSpec spec;
    for (size_t i = 0; i < count; ++i) spec.pages.push_back({.width = uint32_t(10 + i), .height = 5});
    return spec;
}

// The bytes are all different, so one that is left in place or moved to the wrong end shows up in
// the comparison.
TEST(ByteOrder, SwapsReverseTheField) {
    uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t four[4] = {1, 2, 3, 4};
    uint8_t two[2] = {1, 2};
    SwapBytes64(eight);
    SwapBytes32(four);
    SwapBytes16(two);
    EXPECT_EQ(std::vector<uint8_t>(eight, eight + 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(std::vector<uint8_t>(four, four + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(std::vector<uint8_t>(two, two + 2), (std::vector<uint8_t>{2, 1}));
}

TEST_F(ParserTest, BoxHeaderIsReadInHostOrderAndShortHeadersFail) {
    // Eleven bytes hold one whole eight-byte header and three bytes of a second. The first read
    // must stop at position 8, and the next one finds too few bytes and fails.
    FileCloser file{Open({0, 0, 0, 29, 'm', 'h', 'd', 'r', 0, 0, 1})};
    BoxHeader header;
    ASSERT_EQ(ReadBoxHeader(file.file, &header), STATUS_SUCCESS);
    EXPECT_EQ(header.length, 29u);
    EXPECT_EQ(header.type, 0x6D686472u);
    EXPECT_EQ(FilePosition(file.file), 8);
    EXPECT_EQ(ReadBoxHeader(file.file, &header), STATUS_FILE_READ);
}

// The spec says what a well-formed file would contain, and the switches say how the written bytes
// depart from it.
struct IdentifyCase {
    const char* name;
    DocumentSpec spec;
    Switches switches;
    StatusCode expected;
};

// Either of two signs is enough at each of the first two boxes. The signature passes with a length
// of 12 or with the right type, and fails only when both are wrong, as with length 13 and type
// "abcd". The file-type box passes with its own type or with the default brand, so "jp2 " fails
// only once the type is changed too. The signature box fills bytes 0 to 11, so a cut at 11 loses
// its last byte, and a cut at 22 leaves two of the four brand bytes at 20 to 23.
std::vector<IdentifyCase> IdentifyCases() {
    DocumentSpec jpm = Pages(1);
    DocumentSpec jp2 = jpm;
    jp2.brand = "jp2 ";
    DocumentSpec noSignature = jpm;
    noSignature.signature = false;
    return {
        {"WellFormed", jpm, {}, STATUS_SUCCESS},
        {"Empty", jpm, {.truncateAt = 0}, STATUS_FILE_READ},
        {"SignatureContentShort", jpm, {.truncateAt = 11}, STATUS_FILE_READ},
        {"BrandShort", jpm, {.truncateAt = 22}, STATUS_FILE_READ},
        {"LengthTwelveAnyType", jpm, {.types = {{"signature", "abcd"}}}, STATUS_SUCCESS},
        {"SignatureTypeAnyLength", jpm, {.lengths = {{"signature", 40}}}, STATUS_SUCCESS},
        {"SignatureRejected", jpm, {.lengths = {{"signature", 13}}, .types = {{"signature", "abcd"}}},
         STATUS_BAD_FORMAT},
        {"BrandWithoutFileTypeBox", jpm, {.types = {{"filetype", "xxxx"}}}, STATUS_SUCCESS},
        {"Jp2BrandInFileTypeBox", jp2, {}, STATUS_SUCCESS},
        {"FileTypeRejected", jp2, {.types = {{"filetype", "xxxx"}}}, STATUS_BAD_FORMAT},
        {"NoSignatureBox", noSignature, {}, STATUS_BAD_FORMAT},
    };
}

class Identification : public ParserTest, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(Identification, AcceptsOrRejects) {
    const IdentifyCase& c = GetParam();
    JpmFile jpm = BuildJpm(c.spec, c.switches);
    ParsedDocument doc;
    FileCloser file{Open(jpm.bytes)};
    EXPECT_EQ(IdentifyFile(file.file, doc.document), c.expected);
    // Length and position are checked only after success. The table makes no promise about either
    // when identification fails.
    if (c.expected == STATUS_SUCCESS) {
        EXPECT_EQ(doc->fileLength, jpm.bytes.size());
        // Just past the whole file-type box, whatever the signature declared.
        EXPECT_EQ(uint64_t(FilePosition(file.file)), jpm.OffsetOf("mhdr"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Identification, ::testing::ValuesIn(IdentifyCases()),
                         ByName());

TEST_F(ParserTest, SearchSkipsTopLevelBoxesBeforeTheCompoundHeader) {
    DocumentSpec spec = Pages(1);
    // With its eight-byte header this box takes 100 bytes, which the search has to step over by
    // the declared length to reach "mhdr".
    spec.boxesBeforeHeader.push_back(RawBox("free", std::vector<uint8_t>(92)));
    JpmFile jpm = BuildJpm(spec);
    ParsedDocument doc;
    // In the position checked below, 29 is the whole size of the "mhdr" box. The 8 taken off is
    // the collection's own header, which is not part of the children walked.
    ASSERT_EQ(BuildTable(jpm.bytes, doc), STATUS_SUCCESS);
    // The header's place, then the header and every collection child walked.
    EXPECT_EQ(doc->searchPosition, jpm.OffsetOf("mhdr") + 29 + jpm.boxes.at("pcol0").size - 8);
    EXPECT_EQ(doc->pageCount, 1u);
    EXPECT_EQ(TableOffsets(doc), std::vector<uint64_t>{jpm.OffsetOf("page0")});
}

// The first two boxes satisfy IdentifyFile, so the status comes from the search. It steps over
// "jp2h" and "jp2c", then fails to read another box header at the end of the file. That read
// failure is how a file with no compound header is reported.
TEST_F(ParserTest, SearchWithoutCompoundHeaderEndsWithReadFailure) {
    Box root;
    root.children.push_back(RawBox("jP  ", {0x0D, 0x0A, 0x87, 0x0A}));
    root.children.push_back(RawBox("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0}));
    root.children.push_back(RawBox("jp2h", std::vector<uint8_t>(30)));
    root.children.push_back(RawBox("jp2c", std::vector<uint8_t>(50)));
    ParsedDocument doc;
    EXPECT_EQ(BuildTable(Serialise(root).bytes, doc), STATUS_FILE_READ);
}

TEST_F(ParserTest, SearchPastABoxShorterThanItsHeaderEnds) {
    DocumentSpec spec = Pages(1);
    // The third argument names the box so that the length switch below can find it. A length of 4
    // is less than the eight-byte header, so stepping by it would lead back into the header just
    // read; the search has to end there instead of going round.
    spec.boxesBeforeHeader.push_back(RawBox("bad ", {}, "bad"));
    ParsedDocument doc;
    EXPECT_EQ(BuildTable(BuildJpm(spec, {.lengths = {{"bad", 4}}}).bytes, doc), STATUS_FILE_READ);
}

TEST_F(ParserTest, NestedCollectionsGiveTheirEntriesWhereTheLocatorStands) {
    // Collection 0 lists pages 0 and 1, links to collection 1 with pages 2 and 3, and then lists
    // page 4. Walking the link on the spot gives 0, 1, 2, 3, 4, whereas leaving linked collections
    // until last would give 0, 1, 4, 2, 3. The "lbl " box between them must add nothing.
    DocumentSpec spec = Pages(5);
    spec.collections = {
        {{CollectionChild::Table({0, 1}), CollectionChild::Link(1),
          CollectionChild::Other(RawBox("lbl ", {'x', 'y'})), CollectionChild::Table({4})}},
        {{CollectionChild::Table({2, 3})}},
    };
    JpmFile jpm = BuildJpm(spec);
    ParsedDocument doc;
    ASSERT_EQ(BuildTable(jpm.bytes, doc), STATUS_SUCCESS);
    std::vector<uint64_t> expected;
    for (int p = 0; p < 5; ++p) expected.push_back(jpm.OffsetOf("page" + std::to_string(p)));
    EXPECT_EQ(TableOffsets(doc), expected);
    // The stored length is that of the whole page box, header included.
    EXPECT_EQ(Copy(doc->pageTable[0].locator.length), jpm.boxes.at("page0").size);
}

TEST_F(ParserTest, EntriesOfTypesFourAndTwelveAreNotKept) {
    DocumentSpec spec = Pages(4);
    // The second list gives the entry types in step with the pages: page 0 has type 0, page 1 type
    // 4, page 2 type 3 and page 3 type 12. Pages 1 and 3 drop out and the rest close up, so page 2
    // moves to index 1.
    spec.collections = {{{CollectionChild::Table({0, 1, 2, 3}, {0, 4, 3, 12})}}};
    JpmFile jpm = BuildJpm(spec);
    ParsedDocument doc;
    ASSERT_EQ(BuildTable(jpm.bytes, doc), STATUS_SUCCESS);
    // This has to stop the test on failure, because the checks below read entry 1.
    ASSERT_EQ(Copy(doc->pageTableUsed), 2u);
    EXPECT_EQ(Copy(doc->pageTable[0].locator.offset), jpm.OffsetOf("page0"));
    EXPECT_EQ(Copy(doc->pageTable[1].locator.offset), jpm.OffsetOf("page2"));
    EXPECT_EQ(Copy(doc->pageTable[1].type), 3u);
}

// A set pageCount replaces the count written in the header, and an empty one leaves it to the
// builder. The expected pages are listed in table order, so the order of the walk is checked as
// well as its contents.
struct WalkCase {
    const char* name;
    std::vector<CollectionSpec> collections;
    std::optional<uint32_t> pageCount;
    std::vector<size_t> expectedPages;
};

class CollectionWalks : public ParserTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(CollectionWalks, EndAndKeepEachCollectionOnce) {
    const WalkCase& c = GetParam();
    DocumentSpec spec = Pages(3);
    spec.collections = c.collections;
    spec.pageCount = c.pageCount;
    JpmFile jpm = BuildJpm(spec);
    ParsedDocument doc;
    ASSERT_EQ(BuildTable(jpm.bytes, doc), STATUS_SUCCESS);
    std::vector<uint64_t> expected;
    for (size_t p : c.expectedPages) expected.push_back(jpm.OffsetOf("page" + std::to_string(p)));
    EXPECT_EQ(TableOffsets(doc), expected);
}

using CC = CollectionChild;
// In CycleEnds the walk takes page 0, follows the link to collection 1 for page 1, passes over the
// link back to collection 0 and still goes on to page 2. In RepeatedCollectionWalkedOnce the
// second link adds nothing, which leaves pages 1 and 0. With a count of 2, the entries that follow
// pages 0 and 1 are dropped without failing the walk.
INSTANTIATE_TEST_SUITE_P(
    Table, CollectionWalks,
    ::testing::Values(
        WalkCase{"SelfLocatorNotFollowed", {{{CC::Table({0}), CC::Link(0), CC::Table({1})}}}, {}, {0, 1}},
        WalkCase{"CycleEnds",
                 {{{CC::Table({0}), CC::Link(1)}}, {{CC::Table({1}), CC::Link(0), CC::Table({2})}}},
                 {},
                 {0, 1, 2}},
        WalkCase{"RepeatedCollectionWalkedOnce",
                 {{{CC::Link(1), CC::Link(1), CC::Table({0})}}, {{CC::Table({1})}}},
                 {},
                 {1, 0}},
        WalkCase{"EntriesBeyondPageCountDropped",
                 {{{CC::Table({0, 1}), CC::Link(1), CC::Table({0})}}, {{CC::Table({2})}}},
                 2,
                 {0, 1}}),
    ByName());

TEST_F(ParserTest, LongLocatorChainsStopAtTheDepthBound) {
    constexpr size_t kChain = kMaxCollectionDepth + 10;
    DocumentSpec spec = Pages(1);
    // The announced count is set well above the number of entries the walk should keep, so that
    // the depth bound, not the page count, is what ends it.
    spec.pageCount = 1000;
    for (size_t c = 0; c < kChain; ++c) {
        CollectionSpec collection{{CC::Table({0})}};
        // The last collection gets no link, since there is no collection after it to point to.
        if (c + 1 < kChain) collection.children.push_back(CC::Link(c + 1));
        spec.collections.push_back(collection);
    }
    ParsedDocument doc;
    ASSERT_EQ(BuildTable(BuildJpm(spec).bytes, doc), STATUS_SUCCESS);
    // Each collection holds one entry, so the entries count the collections visited: the first one
    // plus kMaxCollectionDepth links followed. Reaching the bound cuts the chain short but still
    // counts as success.
    EXPECT_EQ(Copy(doc->pageTableUsed), kMaxCollectionDepth + 1);
}

// breakIt is given the intact file, from which it works out where to cut.
struct BrokenWalkCase {
    const char* name;
    std::function<Switches(const JpmFile&)> breakIt;
    StatusCode expected;
};

class BrokenWalks : public ParserTest, public ::testing::WithParamInterface<BrokenWalkCase> {};

TEST_P(BrokenWalks, FailTheWalk) {
    DocumentSpec spec = Pages(2);
    spec.collections = {{{CC::Table({0}), CC::Link(1)}}, {{CC::Table({1})}}};
    // The file is built twice from the same spec. The first build supplies the offsets, and they
    // still hold in the second because a cut moves nothing that stands before it.
    Switches switches = GetParam().breakIt(BuildJpm(spec));
    ParsedDocument doc;
    EXPECT_EQ(BuildTable(BuildJpm(spec, switches).bytes, doc), GetParam().expected);
}

// Each cut falls 20 bytes into a box, which leaves the eight-byte header whole and twelve bytes of
// content. It is therefore reading the contents that fails. LocatorCutShort also shows that an
// entry already read, page 0, does not turn a broken walk into a success.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenWalks,
    ::testing::Values(
        BrokenWalkCase{"LocatorCutShort",
                       [](const JpmFile& f) { return Switches{.truncateAt = f.OffsetOf("pcol0/1") + 20}; },
                       STATUS_FILE_READ},
        BrokenWalkCase{"EntryCutShort",
                       [](const JpmFile& f) { return Switches{.truncateAt = f.OffsetOf("pcol0/0") + 20}; },
                       STATUS_FILE_READ},
        BrokenWalkCase{"CompoundHeaderCutShort",
                       [](const JpmFile& f) { return Switches{.truncateAt = f.OffsetOf("mhdr") + 20}; },
                       STATUS_FILE_READ}),
    ByName());

TEST_F(ParserTest, CollectionOffsetsAreUsedWhole) {
    DocumentSpec spec = Pages(2);
    spec.collections = {{{CC::Table({0}), CC::Link(1)}}, {{CC::Table({1})}}};
    // The offsets tried below differ from the real one in a single bit, bit 32 in the first and
    // bit 31 in the second. A reader that lost that bit would find the real collection and
    // succeed, while the whole value points far past the end of this small file.
    uint64_t target = BuildJpm(spec).OffsetOf("pcol1");
    // With only the low half, both would land on the real collection.
    for (uint64_t offset : {target + (1ull << 32), target | 0x80000000ull}) {
        // Child 1 of collection 0 is the link, and an offset set here replaces the one the builder
        // would have written.
        spec.collections[0].children[1].offset = offset;
        ParsedDocument doc;
        EXPECT_EQ(BuildTable(BuildJpm(spec).bytes, doc), STATUS_FILE_READ) << offset;
    }
}

// Neighbouring fields get different values, such as scale 1, 2, 3, 4 and offsets 3 and 4, so that
// swapped fields cannot pass unnoticed. The first layout object has two separate objects. The
// second has one, with a codestream but no scale or image header, which leaves records that should
// stay empty.
DocumentSpec RichPage() {
    DocumentSpec spec;
    PageSpec page{.width = 300, .height = 200, .colour = 2, .type = 0};
    LayoutObjectSpec both{.id = 7, .width = 30, .height = 20, .verticalOffset = 11,
                          .horizontalOffset = 13, .style = 0};
    both.objects.push_back({.verticalOffset = 3, .horizontalOffset = 4,
                            .scale = Scale{1, 2, 3, 4},
                            .imageHeader = ImageHeaderSpec{30, 20, 1, 0, 3},
                            .colour = ColourSpecSpec{1, 17, {}},
                            .codestream = {1, 2, 3}});
    both.objects.push_back({.imageHeader = ImageHeaderSpec{60, 40, 3, 7, 7},
                            .colour = ColourSpecSpec{2, 16, std::vector<uint8_t>(85)},
                            .codestream = {4, 5}});
    LayoutObjectSpec single{.id = 8, .style = 2};
    single.objects.push_back({.scale = std::nullopt, .codestream = {9}});
    page.layoutObjects = {both, single};
    spec.pages.push_back(page);
    return spec;
}

TEST_F(ParserTest, PageFillsEveryRecordAndMissingBoxesStayZero) {
    JpmFile jpm = BuildJpm(RichPage());
    ParsedDocument doc;
    ASSERT_EQ(Parse(jpm.bytes, doc), STATUS_SUCCESS);
    // The spec sets no count, so the builder writes the number of layout objects it was given.
    EXPECT_EQ(Copy(doc->pageHeader.layoutCount), 2);
    EXPECT_EQ(Copy(doc->pageHeader.width), 300u);
    EXPECT_EQ(Copy(doc->pageHeader.height), 200u);
    EXPECT_EQ(Copy(doc->pageHeader.colour), 2);

    const LayoutObject& first = doc->layoutObjects[0];
    EXPECT_EQ(Copy(first.header.id), 7);
    EXPECT_EQ(Copy(first.header.verticalOffset), 11u);
    EXPECT_EQ(Copy(first.header.horizontalOffset), 13u);
    EXPECT_EQ(Copy(first.header.style), 0);
    const ObjectRecord& mask = first.objects[0];
    EXPECT_EQ(Copy(mask.header.verticalOffset), 3u);
    EXPECT_EQ(Copy(mask.header.horizontalOffset), 4u);
    // The locator points at the start of the "jp2c" box, not at its data, and its length covers
    // the header: 8 + 3 bytes of codestream = 11. Code that copies the data has to skip the first
    // eight bytes.
    EXPECT_EQ(Copy(mask.header.codestream.offset), jpm.OffsetOf("page0/lobj0/objc0/jp2c"));
    EXPECT_EQ(Copy(mask.header.codestream.length), 11u);
    EXPECT_EQ(Copy(mask.scale.verticalNumerator), 1);
    EXPECT_EQ(Copy(mask.scale.verticalDenominator), 2);
    EXPECT_EQ(Copy(mask.scale.horizontalNumerator), 3);
    EXPECT_EQ(Copy(mask.scale.horizontalDenominator), 4);
    EXPECT_EQ(Copy(mask.imageHeader.width), 30u);
    EXPECT_EQ(Copy(mask.imageHeader.height), 20u);
    EXPECT_EQ(Copy(mask.imageHeader.compressionType), 3);
    EXPECT_EQ(Copy(mask.colourSpec.enumeratedColourSpace), 17u);
    // A long colour box is skipped past its first seven bytes.
    const ObjectRecord& image = first.objects[1];
    EXPECT_EQ(Copy(image.imageHeader.components), 3);
    EXPECT_EQ(Copy(image.colourSpec.enumeratedColourSpace), 16u);
    EXPECT_EQ(Copy(image.header.codestream.offset), jpm.OffsetOf("page0/lobj0/objc1/jp2c"));

    const LayoutObject& second = doc->layoutObjects[1];
    EXPECT_EQ(Copy(second.header.style), 2);
    ObjectRecord zero;
    // memset clears every byte of the record, which the memcmp calls below need because they
    // compare raw bytes and not fields.
    std::memset(&zero, 0, sizeof zero);
    // The second layout object has only one object, so its other slot must be untouched. In the
    // slot that is filled, only the parts with no box of their own must be zero.
    EXPECT_EQ(std::memcmp(&second.objects[1], &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&second.objects[0].scale, &zero.scale, sizeof zero.scale), 0);
    EXPECT_EQ(std::memcmp(&second.objects[0].imageHeader, &zero.imageHeader, sizeof zero.imageHeader), 0);
    // The page has type 0 and its layout objects have ids 7 and 8, so it meets neither condition
    // for a thumbnail.
    EXPECT_EQ(doc->hasThumbnail, 0u);
}

TEST_F(ParserTest, UnknownBoxesAndBaseColourAreSkippedWhole) {
    // Each insert names a parent box, a position among its children and the box to add. Together
    // they put an unused box at four levels: page, layout object, object and image header group. A
    // wrong step past one of them would misread what follows, so the checks reach as far as the
    // second layout object's id.
    Switches switches;
    switches.inserts.push_back({"page0", 0, RawBox("lbl ", std::vector<uint8_t>(5))});
    switches.inserts.push_back({"page0/lobj0/objc0", 1, RawBox("bclr", {1, 2, 3, 4})});
    switches.inserts.push_back({"page0/lobj0/objc0/jp2h", 0, RawBox("bpcc", {7})});
    switches.inserts.push_back({"page0/lobj0", 0, RawBox("xxxx", std::vector<uint8_t>(3))});
    ParsedDocument doc;
    ASSERT_EQ(Parse(BuildJpm(RichPage(), switches).bytes, doc), STATUS_SUCCESS);
    const ObjectRecord& mask = doc->layoutObjects[0].objects[0];
    EXPECT_EQ(Copy(doc->layoutObjects[0].header.id), 7);
    EXPECT_EQ(Copy(mask.scale.horizontalDenominator), 4);
    EXPECT_EQ(Copy(mask.imageHeader.width), 30u);
    EXPECT_EQ(Copy(doc->layoutObjects[1].header.id), 8);
}

TEST_F(ParserTest, PageLocatorIsStoredNotFollowed) {
    Switches switches;
    Box ppcl = RawBox("ppcl", std::vector<uint8_t>(18));
    // The offset needs more than 32 bits and lies far past the end of the file. Following it would
    // fail, so a successful parse shows it was only stored, and the exact value shows that no
    // upper bits were lost.
    ppcl.locators.push_back({0, "", 0x1122334455ull, 77});
    switches.inserts.push_back({"page0", 1, ppcl});
    ParsedDocument doc;
    ASSERT_EQ(Parse(BuildJpm(Pages(1), switches).bytes, doc), STATUS_SUCCESS);
    EXPECT_EQ(Copy(doc->pageCollection.locator.offset), 0x1122334455ull);
    EXPECT_EQ(Copy(doc->pageCollection.locator.length), 77u);
}

TEST_F(ParserTest, FileEndingInsideTheLastObjectStillGivesThePage) {
    DocumentSpec spec = RichPage();
    // The four bytes 01 02 03 04 make it visible how much of the field was read. Of the four
    // content bytes that remain after the cut, the last two are 01 02, so the value reads as
    // 0x01020000. The horizontal offset lies wholly past the cut and reads as zero, not as 5.
    spec.pages[0].layoutObjects[1].objects[0].verticalOffset = 0x01020304;
    spec.pages[0].layoutObjects[1].objects[0].horizontalOffset = 5;
    // Cut four content bytes into the last object's "ohdr".
    uint64_t cut = BuildJpm(spec).OffsetOf("page0/lobj1/objc0/ohdr") + 12;
    ParsedDocument doc;
    // The page still parses, so code that uses these records must expect fields left at zero by a
    // file that ends early.
    ASSERT_EQ(Parse(BuildJpm(spec, {.truncateAt = cut}).bytes, doc), STATUS_SUCCESS);
    const ObjectRecord& last = doc->layoutObjects[1].objects[0];
    EXPECT_EQ(Copy(doc->layoutObjects[1].header.id), 8);
    EXPECT_EQ(Copy(last.header.verticalOffset), 0x01020000u);
    EXPECT_EQ(Copy(last.header.horizontalOffset), 0u);
}

// A case may change the spec, the switches or both. All cases start from RichPage and share one
// set of checks, so a case must not alter the values those checks expect.
struct CapacityCase {
    const char* name;
    std::function<void(DocumentSpec&, Switches&)> make;
};

class Capacities : public ParserTest, public ::testing::WithParamInterface<CapacityCase> {};

// Whatever exceeds a block is skipped: the records already read stay intact.
TEST_P(Capacities, AreNeverOverrun) {
    DocumentSpec spec = RichPage();
    Switches switches;
    GetParam().make(spec, switches);
    ParsedDocument doc;
    ASSERT_EQ(Parse(BuildJpm(spec, switches).bytes, doc), STATUS_SUCCESS);
    // The count sizes what may be indexed below, so a wrong one has to end the test here.
    ASSERT_EQ(Copy(doc->pageHeader.layoutCount), 2);
    EXPECT_EQ(Copy(doc->pageHeader.width), 300u);
    EXPECT_EQ(Copy(doc->layoutObjects[0].header.id), 7);
    EXPECT_EQ(Copy(doc->layoutObjects[1].header.id), 8);
    EXPECT_EQ(Copy(doc->layoutObjects[0].objects[1].imageHeader.width), 60u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Capacities,
    ::testing::Values(
        CapacityCase{"MoreLayoutObjectsThanCount",
                     [](DocumentSpec& s, Switches&) {
                         // Three layout objects are written while the page header still announces
                         // two, so the one with id 99 has no place.
                         s.pages[0].layoutObjects.push_back({.id = 99, .objects = {{}}});
                         s.pages[0].layoutCount = 2;
                     }},
        CapacityCase{"LayoutObjectBeforePageHeader",
                     [](DocumentSpec&, Switches& w) {
                         Box lobj = RawBox("lobj");
                         // The page header has not been read at this point, so no count is known
                         // yet. If the 0x55 bytes were kept, they would show up as a wrong id in
                         // the first layout object.
                         lobj.children.push_back(RawBox("lhdr", std::vector<uint8_t>(19, 0x55)));
                         w.inserts.push_back({"page0", 0, lobj});
                     }},
        CapacityCase{"ThirdObject",
                     [](DocumentSpec& s, Switches&) {
                         // A layout object has two slots, so this third object must be passed over
                         // without touching the second slot's width of 60 or the next layout
                         // object's id.
                         s.pages[0].layoutObjects[0].objects.push_back(
                             {.imageHeader = ImageHeaderSpec{999, 999}});
                     }},
        CapacityCase{"SecondPageHeader",
                     [](DocumentSpec&, Switches& w) {
                         // Fields are big-endian, so a small value goes in the last byte of its
                         // field. The first header must stand: taking this one would change the
                         // count from 2 to 9 after layout objects have been stored.
                         std::vector<uint8_t> phdr(14, 0);
                         phdr[1] = 9;   // nine layout objects
                         phdr[9] = 50;  // width
                         w.inserts.push_back({"page0", 2, RawBox("phdr", phdr)});
                     }}),
    ByName());

TEST_F(ParserTest, PageNumbersOutsideTheTableAreNotFound) {
    JpmFile jpm = BuildJpm(Pages(2));
    // These are the numbers just outside the valid 1 and 2. Zero matters most, because turning it
    // into an index by subtracting one would wrap round to a huge unsigned value.
    for (uint32_t page : {0u, 3u}) {
        ParsedDocument doc;
        EXPECT_EQ(Parse(jpm.bytes, doc, page), STATUS_PAGE_NOT_FOUND) << page;
        // The page is looked up before any room is made for its layout objects, so a failed lookup
        // leaves the pointer null.
        EXPECT_EQ(Copy(doc->layoutObjects), nullptr);
    }
}

struct ThumbnailCase {
    uint8_t type;
    uint16_t firstId;
    uint16_t secondId;
    uint32_t expected;
};

class Thumbnails : public ParserTest, public ::testing::WithParamInterface<ThumbnailCase> {};

// Both conditions must hold: type 3 or 11, and id zero on the first layout object. Type 3 with ids
// 1 and 0 gives no thumbnail, since a later zero does not count, and neither does type 1 with a
// zero id in first place.
TEST_P(Thumbnails, AreTheFirstLayoutObjectOfIdZeroOnTypesThreeAndEleven) {
    const ThumbnailCase& c = GetParam();
    DocumentSpec spec;
    spec.pages.push_back({.width = 10, .height = 10, .type = c.type,
                          .layoutObjects = {{.id = c.firstId, .objects = {{}}},
                                            {.id = c.secondId, .objects = {{}}}}});
    ParsedDocument doc;
    ASSERT_EQ(Parse(BuildJpm(spec).bytes, doc), STATUS_SUCCESS);
    EXPECT_EQ(doc->hasThumbnail, c.expected);
    EXPECT_EQ(Copy(doc->pageTable[0].type), uint32_t(c.type));
}

INSTANTIATE_TEST_SUITE_P(Table, Thumbnails,
                         ::testing::Values(ThumbnailCase{11, 0, 1, 1}, ThumbnailCase{3, 0, 1, 1},
                                           ThumbnailCase{0, 0, 1, 0}, ThumbnailCase{3, 1, 0, 0},
                                           ThumbnailCase{1, 0, 0, 0}));

}  // namespace

namespace {

class StreamLength : public ParserTest {
protected:
    // A sparse file of `size` bytes with a marker at the start.
    HostFileHandle OpenSized(uint64_t size) {
        std::u16string name = Write({1, 2, 3, 4}, "sized.bin");
        // Resizing sets the exact length in either direction: it extends the four bytes with zeros
        // or, for size 0, removes them. Large sizes therefore need no data written.
        std::filesystem::resize_file(dir_ / "sized.bin", size);
        return HostFileOpen(name.c_str(), kHostOpenRead, kHostPermRead);
    }
};

TEST_F(StreamLength, IsTakenWholeAndRestoresThePosition) {
    // The second size is 4 GiB + 100, since the shift binds before the bitwise or; cut to 32 bits
    // it would read as 100. The third is one more than a signed 32-bit value can hold.
    for (uint64_t size : {uint64_t(4), uint64_t(1) << 32 | 100, uint64_t(0x80000000)}) {
        FileCloser file{OpenSized(size)};
        // Position 2 is neither the start nor the end of any of these files, so a probe that does
        // not go back is noticed.
        HostFileSeek(file.file, 2, 0, 0);
        uint64_t length = 1;
        EXPECT_EQ(ProbeStreamLength(file.file, &length), STATUS_SUCCESS);
        EXPECT_EQ(length, size);
        EXPECT_EQ(FilePosition(file.file), 2);
    }
}

// An end at exactly 0x7FFFFFFF is measured again, and again gives that value.
TEST_F(StreamLength, UntrustedEndThatRepeatsFails) {
    FileCloser file{OpenSized(0x7FFFFFFF)};
    // Starting from 1 shows that a failing probe writes zero to the length and does not leave the
    // old value there.
    uint64_t length = 1;
    EXPECT_EQ(ProbeStreamLength(file.file, &length), STATUS_FILE_READ);
    EXPECT_EQ(length, 0u);
}

TEST_F(StreamLength, EmptyFileFails) {
    FileCloser file{OpenSized(0)};
    uint64_t length = 1;
    // A length of zero is reported as a read failure, so callers never get success together with
    // an empty stream.
    EXPECT_EQ(ProbeStreamLength(file.file, &length), STATUS_FILE_READ);
    EXPECT_EQ(length, 0u);
}

}  // namespace
