// SPDX-License-Identifier: MIT
// Builds JPM files in memory from a declarative description, for fixtures.
//
// A DocumentSpec describes what a well-formed file holds: pages with their
// layout objects and objects, and the page collections that list the pages.
// BuildJpm turns it into a tree of boxes, applies the Switches (malformed
// variants), lays the tree out so every locator knows where its target box
// lies, and returns the bytes with the place of every labelled box.
//
// Top-level order of the file:
//   "jP  " signature, "ftyp", boxesBeforeHeader..., "mhdr",
//   codestreams placed BeforeCollections, collections ("pcol") in index
//   order, pages ("page") in index order, codestreams placed AfterPages.
//
// Labels name boxes for the switches and for JpmFile::boxes (indices from 0):
//   "signature", "filetype", "mhdr"
//   "pcol<c>"                 collection c; its children "pcol<c>/<k>" (k-th child)
//   "page<p>"                 page p; "page<p>/phdr", "page<p>/ppcl",
//                             "page<p>/res", ".../res/resc", ".../res/resd"
//   "page<p>/lobj<l>"         its layout object l; ".../lhdr"
//   "page<p>/lobj<l>/objc<o>" its object o; ".../ohdr", ".../scal", ".../bclr",
//                             ".../jp2h", ".../jp2h/ihdr", ".../jp2h/colr",
//                             ".../jp2c" (the codestream box, wherever placed)
//   extra boxes carry the label they are given (empty: not addressable).
//
// Example: a one-page file with one 8-bit grey image layout object
//   DocumentSpec spec;
//   spec.pages.push_back({.width = 64, .height = 32, .layoutObjects = {{
//       .style = 1, .objects = {{.imageHeader = ImageHeaderSpec{64, 32},
//                                .codestream = bytes}}}}});
//   JpmFile file = BuildJpm(spec);
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

// A generic box: 8-byte header, content bytes, then child boxes.
struct Box {
    std::string type;               // four characters
    std::vector<uint8_t> content;   // bytes before the children
    std::vector<Box> children;
    std::string label;
    // A 12-byte locator (64-bit offset, 32-bit length, big-endian) written at
    // content position `at`, pointing at the box labelled `target`, with the
    // target's declared length. `offset`/`length` replace the computed values.
    struct Locator {
        size_t at = 0;
        std::string target;
        std::optional<uint64_t> offset;
        std::optional<uint32_t> length;
    };
    std::vector<Locator> locators;
};

// A box of the given type and content, with an optional label.
Box RawBox(const std::string& type, std::vector<uint8_t> content = {}, std::string label = {});

struct Scale {
    uint16_t verticalNumerator = 1, verticalDenominator = 1;
    uint16_t horizontalNumerator = 1, horizontalDenominator = 1;
};

// "ihdr" content; bitsPerComponent is the stored byte (depth minus one).
struct ImageHeaderSpec {
    uint32_t width = 0, height = 0;
    uint16_t components = 1;
    uint8_t bitsPerComponent = 7;
    uint8_t compressionType = 7;  // 7 is JPEG 2000
};

// "colr" content: method, precedence, approximation, a 32-bit value, then
// `extra` bytes (a profile, say) that make the box longer than 15 bytes.
struct ColourSpecSpec {
    uint8_t method = 1;
    uint32_t enumeratedColourSpace = 17;  // 17 grey, 16 sRGB
    std::vector<uint8_t> extra;
};

// Where an object's "jp2c" box goes.
enum class Placement { AfterPages, BeforeCollections, InsideObject };

struct ObjectSpec {
    uint32_t verticalOffset = 0, horizontalOffset = 0;  // "ohdr"
    std::optional<Scale> scale = Scale{};               // "scal"; none: no box
    std::optional<ImageHeaderSpec> imageHeader;         // "jp2h"/"ihdr"
    std::optional<ColourSpecSpec> colour;               // "jp2h"/"colr"
    std::optional<uint32_t> baseColour;                 // "bclr" (4 bytes)
    std::vector<uint8_t> codestream;                    // content of "jp2c"
    Placement placement = Placement::AfterPages;
    std::optional<uint64_t> codestreamOffset;           // replaces the locator's offset
};

struct LayoutObjectSpec {
    uint16_t id = 1;  // 0 on the first layout object marks a thumbnail (types 3, 11)
    uint32_t width = 0, height = 0;
    uint32_t verticalOffset = 0, horizontalOffset = 0;
    uint8_t style = 1;  // 0 mask (first object) with image (second); 1-3 one object
    std::vector<ObjectSpec> objects;
};

// "resc"/"resd" content: pixels per metre are numerator / denominator x
// 10^exponent, vertically and horizontally.
struct ResolutionSpec {
    uint16_t verticalNumerator = 1, verticalDenominator = 1;
    uint16_t horizontalNumerator = 1, horizontalDenominator = 1;
    int8_t verticalExponent = 0, horizontalExponent = 0;
};

struct PageSpec {
    uint32_t width = 0, height = 0;
    uint16_t colour = 1;   // 2 black background, otherwise white
    uint8_t type = 0;      // its page-table entry type
    std::vector<LayoutObjectSpec> layoutObjects;
    std::optional<uint16_t> layoutCount;  // "phdr" count; default: layoutObjects.size()
    // A "res " box after "phdr" when either is given, holding "resc" then "resd".
    std::optional<ResolutionSpec> captureResolution;
    std::optional<ResolutionSpec> displayResolution;
};

// One child of a page collection.
struct CollectionChild {
    enum class Kind { PageTable, Locator, Raw };
    Kind kind = Kind::PageTable;
    // PageTable: entries for these page indices, with the page's type unless
    // `types` gives one per entry.
    std::vector<size_t> pages;
    std::vector<uint8_t> types;
    // Locator ("ppcl"): points at collection `collection`; overrides as in Box::Locator.
    size_t collection = 0;
    std::optional<uint64_t> offset;
    std::optional<uint32_t> length;
    // Raw: any box.
    Box raw;

    static CollectionChild Table(std::vector<size_t> pages, std::vector<uint8_t> types = {});
    static CollectionChild Link(size_t collection);
    static CollectionChild Other(Box box);
};

struct CollectionSpec {
    std::vector<CollectionChild> children;
};

struct DocumentSpec {
    std::vector<PageSpec> pages;
    // Index 0 is the primary collection. Empty: one collection with one
    // page table listing every page in order.
    std::vector<CollectionSpec> collections;
    std::optional<uint32_t> pageCount;  // "mhdr" page count; default pages.size()
    bool signature = true;
    bool fileType = true;
    std::string brand = "jpm ";
    std::vector<Box> boxesBeforeHeader;  // top level, between "ftyp" and "mhdr"
};

// Malformed variants, applied to the box tree by label before layout.
struct Switches {
    std::map<std::string, uint32_t> lengths;     // declared length instead of the real one
    std::map<std::string, std::string> types;    // another four-character type
    std::set<std::string> omit;                  // boxes left out (locators to them give 0)
    struct Insert {
        std::string parent;  // "" is the top level
        size_t position = 0; // index among the parent's children (clamped to the end)
        Box box;
    };
    std::vector<Insert> inserts;
    std::optional<size_t> truncateAt;            // bytes kept
};

struct Placed {
    uint64_t offset = 0;  // of the box header
    uint64_t size = 0;    // bytes actually written, header included
};

struct JpmFile {
    std::vector<uint8_t> bytes;
    std::map<std::string, Placed> boxes;  // every labelled box, before truncation
    uint64_t OffsetOf(const std::string& label) const { return boxes.at(label).offset; }
};

// The box tree of a description (top-level boxes as the root's children).
Box BuildTree(const DocumentSpec& spec);
// Lays out and writes a tree; switches are applied first.
JpmFile Serialise(Box root, const Switches& switches = {});
JpmFile BuildJpm(const DocumentSpec& spec, const Switches& switches = {});

// Writes bytes to a file, replacing it; throws std::runtime_error on failure.
void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace testsupport
