// SPDX-License-Identifier: MIT
#include "HostileFiles.h"

#include <stdexcept>

#include "Encoders.h"
#include "JpmWriter.h"

namespace testsupport {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low bytes of value, most significant first, as JPEG, JPEG 2000 and JBIG2 fields are
// stored: 67 in two bytes becomes 00 43. Higher bits are dropped without notice, so a value must
// fit its field.
void Put(Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// The fourth header value is the bit depth less one, so 7 means 8 bits. The compression code must
// match the codestream handed in: callers here pass 0 with raw samples, 5 with JPEG and 7 with
// JPEG 2000.
ObjectSpec GreyObject(uint32_t width, uint32_t height, Bytes codestream, uint8_t compression) {
    ObjectSpec object;
    object.imageHeader = ImageHeaderSpec{width, height, 1, 7, compression};
    object.colour = ColourSpecSpec{.enumeratedColourSpace = 17};
    object.codestream = std::move(codestream);
    return object;
}

// One 16 x 8 page with one small uncompressed grey object.
DocumentSpec OneSmallPage() {
    DocumentSpec spec;
    // 128 bytes are 16 x 8 pixels of one byte each, so this page is consistent in itself and
    // callers distort just one aspect of it.
    spec.pages.push_back({.width = 16, .height = 8,
                          .layoutObjects = {{.style = 1,
                                             .objects = {GreyObject(16, 8, Bytes(128, 0x40), 0)}}}});
    return spec;
}

// A page of 256 x 256 drawing one object of the given side scaled by 1/64.
DocumentSpec ScaledDownPage(ObjectSpec object) {
    // At 1/64 a side of 16384 becomes 256 and fills the page, so the output stays small while the
    // source is huge.
    object.scale = Scale{1, 64, 1, 64};
    DocumentSpec spec;
    spec.pages.push_back({.width = 256, .height = 256,
                          .layoutObjects = {{.style = 1, .objects = {std::move(object)}}}});
    return spec;
}

// The box holds just the four-byte count, with no entries behind it.
Box PageTableDeclaring(uint32_t count) {
    Bytes content;
    Put(content, count, 4);
    return RawBox("pagt", content);
}

Bytes TinyPageTable() {
    // Signature, file type, compound header, a collection whose page table
    // declares 119,000,000 entries and lists none.
    DocumentSpec spec;
    spec.pages.push_back({.width = 1, .height = 1});
    spec.collections = {{{CollectionChild::Other(PageTableDeclaring(119000000))}}};
    return BuildJpm(spec).bytes;
}

Bytes TinyPageCount() {
    DocumentSpec spec = OneSmallPage();
    // Overrides the declared count alone; the document still holds one page.
    spec.pageCount = 119000000;
    return BuildJpm(spec).bytes;
}

Bytes PagesDeclared(uint32_t count) {
    DocumentSpec spec = OneSmallPage();
    spec.pageCount = count;
    return BuildJpm(spec).bytes;
}

// Each object really carries 128 bytes. Fifty declared lengths of 0x7F000000 (2,130,706,432) add
// up to over 106 billion bytes, so a reader that reserves what is declared runs out of memory.
Bytes CodestreamLengthBomb(size_t objects) {
    DocumentSpec spec;
    PageSpec page{.width = 16, .height = 8};
    for (size_t i = 0; i < objects; ++i)
        page.layoutObjects.push_back({.style = 1, .objects = {GreyObject(16, 8, Bytes(128, 0x40), 0)}});
    spec.pages.push_back(page);
    Switches switches;
    // The key is the box's path in the layout, such as page0/lobj3/objc0/jp2c, and has to match
    // the indexes given out by the loop above.
    for (size_t i = 0; i < objects; ++i)
        switches.lengths["page0/lobj" + std::to_string(i) + "/objc0/jp2c"] = 0x7F000000u;
    return BuildJpm(spec, switches).bytes;
}

Bytes EntriesOnOnePage(size_t entries) {
    DocumentSpec spec = OneSmallPage();
    // The declared count agrees with the table's length, so the two cannot be told apart by a
    // mismatch; the repetition lies in every entry naming page 0.
    spec.pageCount = uint32_t(entries);
    spec.collections = {{{CollectionChild::Table(std::vector<size_t>(entries, 0))}}};
    return BuildJpm(spec).bytes;
}

// Built in two passes, as the lengths depend on the collection's own size. The links first get
// length 0 so that the box can be measured, then their real values. This relies on a link taking
// the same room whatever its length says.
Bytes LocatorsToOwnCollection(uint32_t locators) {
    DocumentSpec spec = OneSmallPage();
    spec.pageCount = 1000;
    CollectionSpec own{{CollectionChild::Table({0})}};
    for (uint32_t m = 0; m < locators; ++m) {
        CollectionChild link = CollectionChild::Link(0);
        link.length = 0;
        own.children.push_back(link);
    }
    spec.collections = {own};
    const uint32_t real = uint32_t(BuildJpm(spec).boxes.at("pcol0").size);
    // Child 0 is the page table, so the links start at index 1. For a measured size of 5000 they
    // declare 5008, 5016 and so on: one place, but no two locators alike.
    for (uint32_t m = 1; m <= locators; ++m) spec.collections[0].children[m].length = real + 8 * m;
    return BuildJpm(spec).bytes;
}

// A baseline grey JPEG whose every block is a zero DC and an end of block:
// two bits a block, so 128 KiB declare 16384 x 2048.
Bytes ZeroBaselineJpeg(uint32_t width, uint32_t height) {
    Bytes out = {0xFF, 0xD8};
    Put(out, 0xFFDB, 2);  // one quantisation table of ones
    // Segment lengths count their own two bytes: 2 + 1 table id + 64 values = 67.
    Put(out, 67, 2);
    out.push_back(0);
    for (int i = 0; i < 64; ++i) out.push_back(1);
    Put(out, 0xFFC0, 2);  // baseline frame, one component
    Put(out, 11, 2);
    out.push_back(8);
    Put(out, height, 2);
    Put(out, width, 2);
    out.push_back(1);
    for (uint8_t v : {1, 0x11, 0}) out.push_back(v);
    // With a single code of one bit in each table, that code is 0, so a run of zero bits decodes
    // as valid blocks without end.
    for (uint8_t table : {0x00, 0x10}) {  // DC 0: category 0; AC 0: end of block; one bit each
        Put(out, 0xFFC4, 2);
        Put(out, 20, 2);
        out.push_back(table);
        out.push_back(1);
        for (int i = 1; i < 16; ++i) out.push_back(0);
        out.push_back(0);
    }
    Put(out, 0xFFDA, 2);
    Put(out, 8, 2);
    for (uint8_t v : {1, 1, 0x00, 0, 63, 0}) out.push_back(v);
    // Width and height must be multiples of 8, or the division loses the partial blocks. 16384 x
    // 2048 gives 524,288 blocks, 131,072 bytes of scan data. Zero bytes need no stuffing, which
    // only FF does.
    const uint64_t blocks = uint64_t(width / 8) * (height / 8);
    out.resize(out.size() + (2 * blocks + 7) / 8, 0);
    Put(out, 0xFFD9, 2);
    return out;
}

// A JBIG2 file of one page information segment declaring side x side and
// the end of the page: 54 bytes for a page jbig2dec allocates whole.
Bytes DeclaredJbig2Page(uint32_t side) {
    Bytes out = {0x97, 'J', 'B', '2', 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
    Put(out, 1, 4);  // one page
    Put(out, 0, 4);  // segment 0: page information of page 1
    for (uint8_t v : {48, 0, 1}) out.push_back(v);
    // The data length: four 4-byte fields, one flag byte and two bytes of striping make 19. With
    // the 13-byte file header and two segment headers of 11 bytes, the file comes to 54.
    Put(out, 19, 4);
    for (uint32_t v : {side, side, 0u, 0u}) Put(out, v, 4);
    out.push_back(0);
    Put(out, 0, 2);
    Put(out, 1, 4);  // segment 1: end of page 1
    for (uint8_t v : {49, 0, 1}) out.push_back(v);
    Put(out, 0, 4);
    return out;
}

// A bi-level object of side x side drawn at 1/64 on a 256 x 256 page.
Bytes BilevelBomb(uint32_t side, Bytes codestream, uint8_t compression) {
    ObjectSpec object;
    // One component with a stored depth of 0, which is one bit a pixel.
    object.imageHeader = ImageHeaderSpec{side, side, 1, 0, compression};
    object.codestream = std::move(codestream);
    return BuildJpm(ScaledDownPage(object)).bytes;
}

// Zero bits are white in the layout the fax and JBIG encoders take. A side of 16384 needs 32 MiB
// of input here, though the coded result is tiny.
Bytes WhiteBits(uint32_t side) { return Bytes(size_t((side + 7) / 8) * side, 0); }

// Makes many objects point at one stored stream, so the file hardly grows while a reader that
// decodes per object repeats 268 million pixels for each. With cut set, every such decode also
// ends in failure.
Bytes SharedJbig(size_t objects, bool cut = false) {
    constexpr uint32_t kWidth = 65535, kHeight = 4096;
    const Bytes white(size_t((kWidth + 7) / 8) * kHeight, 0);
    ObjectSpec first;
    first.imageHeader = ImageHeaderSpec{kWidth, kHeight, 1, 0, 4};
    first.codestream = EncodeJbig(white, kWidth, kHeight);
    // Without its last stripes the stream fails after most of the work.
    if (cut) first.codestream.resize(first.codestream.size() - 8);
    // Brings 65535 x 4096 down to about 64 x 4, the size of the page.
    first.scale = Scale{1, 1024, 1, 1024};
    // Before the collections, so the objects added later do not move it.
    first.placement = Placement::BeforeCollections;
    DocumentSpec spec;
    PageSpec page{.width = 64, .height = 4};
    page.layoutObjects.push_back({.style = 1, .objects = {first}});
    spec.pages.push_back(page);
    // The offset comes from a trial build with the first object alone; the final build must leave
    // the stream at that same place.
    const uint64_t shared = BuildJpm(spec).OffsetOf("page0/lobj0/objc0/jp2c");
    for (size_t i = 1; i < objects; ++i) {
        ObjectSpec other = first;
        other.codestream.clear();
        // The copy keeps the header and scale but carries no bytes of its own, just the position
        // of the first object's stream.
        other.codestreamOffset = shared;
        spec.pages[0].layoutObjects.push_back({.style = 1, .objects = {other}});
    }
    const JpmFile file = BuildJpm(spec);
    // If the layout shifted, the other objects would point at unrelated bytes and the document
    // would test something else, so this stops the build.
    if (file.OffsetOf("page0/lobj0/objc0/jp2c") != shared)
        throw std::runtime_error("shared codestream moved");
    return file.bytes;
}

// Streams that differ, so no two objects share a decode, and that all fail late.
Bytes DistinctCutJbig(size_t objects) {
    constexpr uint32_t kWidth = 65535, kHeight = 4096;
    // Encoded once and then copied, since encoding 32 MiB of pixels for each object would be slow.
    const Bytes full = EncodeJbig(Bytes(size_t((kWidth + 7) / 8) * kHeight, 0), kWidth, kHeight);
    DocumentSpec spec;
    PageSpec page{.width = 64, .height = 4};
    for (size_t i = 0; i < objects; ++i) {
        ObjectSpec object;
        object.imageHeader = ImageHeaderSpec{kWidth, kHeight, 1, 0, 4};
        // Object 0 loses 4 bytes, object 1 loses 5 and object 63 loses 67. The full stream must be
        // longer than the largest cut.
        object.codestream.assign(full.begin(), full.end() - 4 - std::ptrdiff_t(i));
        object.scale = Scale{1, 1024, 1, 1024};
        page.layoutObjects.push_back({.style = 1, .objects = {object}});
    }
    spec.pages.push_back(page);
    return BuildJpm(spec).bytes;
}

}  // namespace

// Yields 102 bytes whatever the side, because the dimensions are merely declared: a side of 16384
// claims 268 million pixels. Empty packets are valid and stand for coefficients of zero.
Bytes EmptyJ2k(uint32_t side) {
    Bytes out = {0xFF, 0x4F};
    Put(out, 0xFF51, 2);  // SIZ, one 8-bit component, one tile
    Put(out, 41, 2);
    Put(out, 0, 2);
    for (uint32_t v : {side, side, 0u, 0u, side, side, 0u, 0u}) Put(out, v, 4);
    Put(out, 1, 2);
    for (uint8_t v : {7, 1, 1}) out.push_back(v);
    Put(out, 0xFF52, 2);  // COD: one layer, five levels, 64 x 64 blocks, 5-3
    Put(out, 12, 2);
    for (uint8_t v : {0, 0, 0, 1, 0, 5, 4, 4, 0, 1}) out.push_back(v);
    Put(out, 0xFF5C, 2);  // QCD: no quantisation, 16 sub-bands
    // The length is 2 + 1 style byte + 16 sub-bands; five levels give 3 * 5 + 1 = 16. Changing the
    // level count in COD means changing this segment and the packet count too.
    Put(out, 19, 2);
    out.push_back(0x40);
    for (int i = 0; i < 16; ++i) out.push_back(0x40);
    Put(out, 0xFF90, 2);  // SOT, Psot 0: to the end
    Put(out, 10, 2);
    Put(out, 0, 2);
    Put(out, 0, 4);
    out.push_back(0);
    out.push_back(1);
    Put(out, 0xFF93, 2);  // SOD, then six empty packets
    // One packet for each of the six resolutions, with one layer, one component and one precinct.
    // A zero byte is an empty packet's header. Sides above 32768 would have more precincts and
    // need more packets.
    for (int i = 0; i < 6; ++i) out.push_back(0);
    Put(out, 0xFFD9, 2);
    return out;
}

// Progressive mode lets a file stop after the DC scan, so no AC table is needed and a block costs
// one bit. A decoder usually has to hold the coefficients of the whole image. The side must be a
// multiple of 8 and fit in 16 bits.
Bytes DcOnlyProgressiveJpeg(uint32_t side) {
    Bytes out = {0xFF, 0xD8};
    Put(out, 0xFFDB, 2);  // one quantisation table of ones
    Put(out, 67, 2);
    out.push_back(0);
    for (int i = 0; i < 64; ++i) out.push_back(1);
    Put(out, 0xFFC2, 2);  // progressive frame, three components, no sub-sampling
    Put(out, 17, 2);
    out.push_back(8);
    Put(out, side, 2);
    Put(out, side, 2);
    out.push_back(3);
    for (uint8_t c = 1; c <= 3; ++c) {
        out.push_back(c);
        out.push_back(0x11);
        out.push_back(0);
    }
    Put(out, 0xFFC4, 2);  // DC table 0: one code of one bit, category 0
    Put(out, 20, 2);
    out.push_back(0x00);
    out.push_back(1);
    for (int i = 1; i < 16; ++i) out.push_back(0);
    out.push_back(0);
    Put(out, 0xFFDA, 2);  // the DC scan of all three components
    Put(out, 12, 2);
    out.push_back(3);
    for (uint8_t c = 1; c <= 3; ++c) {
        out.push_back(c);
        out.push_back(0x00);
    }
    // Spectral range 0 to 0 makes this a DC-only scan, with no successive approximation.
    for (uint8_t v : {0, 0, 0}) out.push_back(v);
    // For 16384 this is 2048 * 2048 * 3 blocks, or 1.5 MiB of zero bits.
    const uint64_t blocks = uint64_t(side / 8) * (side / 8) * 3;
    out.resize(out.size() + (blocks + 7) / 8, 0);
    Put(out, 0xFFD9, 2);
    return out;
}

// The list is built on first use and lives until the program ends, so references into it stay
// valid. Names must be unique: HostileFileNamed returns the first match, and make_hostile_files
// uses them as file names.
const std::vector<HostileFile>& HostileFiles() {
    static const std::vector<HostileFile> files = {
        {"tiny-page-table", "a page table declaring 119,000,000 entries and listing none",
         TinyPageTable},
        {"tiny-page-count", "a compound header declaring 119,000,000 pages over one page",
         TinyPageCount},
        {"pages-300000", "a compound header declaring 300,000 pages over one page",
         [] { return PagesDeclared(300000); }},
        {"pages-4000000", "a compound header declaring 4,000,000 pages over one page",
         [] { return PagesDeclared(4000000); }},
        {"codestream-length-bomb", "50 objects whose codestream boxes declare 0x7F000000 bytes",
         [] { return CodestreamLengthBomb(50); }},
        {"entries-on-one-page", "4,000 page-table entries pointing at one page",
         [] { return EntriesOnOnePage(4000); }},
        {"locators-to-own-collection",
         "255 locators back to their own collection with lengths L + 8m",
         [] { return LocatorsToOwnCollection(255); }},
        {"j2k-16384", "a 16384 x 16384 JPEG 2000 object of empty packets, drawn at 1/64",
         [] { return BuildJpm(ScaledDownPage(GreyObject(16384, 16384, EmptyJ2k(16384), 7))).bytes; }},
        {"jpeg-dc-16384", "a 16384 x 16384 progressive DC-only JPEG object, drawn at 1/64",
         [] {
             ObjectSpec object = GreyObject(16384, 16384, DcOnlyProgressiveJpeg(16384), 5);
             // The JPEG has three components, so the header and the colour space that GreyObject
             // filled in for grey must both be changed to agree with it.
             object.imageHeader->components = 3;
             object.colour->enumeratedColourSpace = 16;
             return BuildJpm(ScaledDownPage(object)).bytes;
         }},
        {"slow-stamp", "a page whose thumbnail is an 8192 x 8192 JPEG 2000 object, slow to decode",
         [] {
             DocumentSpec spec;
             // Layout object 0 is the page's thumbnail. It has no scale, so the cost lies in
             // decoding 8192 x 8192 pixels for a 64 x 64 page.
             spec.pages.push_back({.width = 64, .height = 64, .type = 3,
                                   .layoutObjects = {{.id = 0, .style = 1,
                                                      .objects = {GreyObject(8192, 8192, EmptyJ2k(8192), 7)}}}});
             return BuildJpm(spec).bytes;
         }},
        {"shared-jbig", "100 objects sharing one 65535 x 4096 JBIG stream",
         [] { return SharedJbig(100); }},
        {"shared-jbig-cut", "100 objects sharing one 65535 x 4096 JBIG stream cut short",
         [] { return SharedJbig(100, true); }},
        {"distinct-jbig-cut", "64 objects of 65535 x 4096 JBIG streams, each cut short at another length",
         [] { return DistinctCutJbig(64); }},
        {"jbig-16384", "a 16384 x 16384 white JBIG object, drawn at 1/64",
         [] { return BilevelBomb(16384, EncodeJbig(WhiteBits(16384), 16384, 16384), 4); }},
        {"mmr-16384", "a 16384 x 16384 white MMR object of 2 KiB, drawn at 1/64",
         [] { return BilevelBomb(16384, EncodeFax(WhiteBits(16384), 16384, 16384, FaxKind::MMR), 3); }},
        {"jbig2-16384", "a 16384 x 16384 JBIG2 page declared in 54 bytes, drawn at 1/64",
         [] { return BilevelBomb(16384, DeclaredJbig2Page(16384), 8); }},
        {"jpeg-16384-wide", "a 16384 x 2048 baseline grey JPEG of zero blocks, drawn at 1/64",
         [] { return BuildJpm(ScaledDownPage(GreyObject(16384, 2048, ZeroBaselineJpeg(16384, 2048), 5))).bytes; }},
    };
    return files;
}

// Searches in list order and throws for an unknown name, so a misspelt fixture fails at once.
const HostileFile& HostileFileNamed(const std::string& name) {
    for (const HostileFile& file : HostileFiles())
        if (file.name == name) return file;
    throw std::out_of_range("no hostile file " + name);
}

}  // namespace testsupport
