// SPDX-License-Identifier: MIT
// From the box tree to the document model: the compound header, the page
// collections and the pages they reach, each page's layout objects and
// objects.
#include <cmath>
#include <map>
#include <set>

#include "BoxTree.h"
#include "Problems.h"
#include "Metadata.h"

namespace jpm::structure {
namespace {

using detail::Big;
using detail::BoxTree;

// Builds the document model from the box tree. Read has BuildTree lay out the boxes, then a Reader
// follows the locators from the compound header through the collections to the pages;
// CollectMetadata needs those pages, and CloseProblems comes last. The Reader first gathers the
// page-table entries of all collections it reaches and then turns them into pages. Damage is noted
// as a problem and reading goes on where it can, so a document may hold pages and objects with
// fields left at their defaults.
constexpr size_t kPageTableEntry = 15;

// The place a problem belongs to. The defaults, passed as {}, stand for the whole file.
struct Where {
    uint32_t page = 0;
    int layoutObject = -1;
    int object = -1;
};

// Serves one document, whose tree has to be built already: a box index is a position both in the
// document's boxes and in the tree's lists of children.
class Reader {
public:
    Reader(BoxTree& tree, Document& document, const Limits& limits)
        : tree_(tree), document_(document), limits_(limits) {}

    // Without a usable compound header there is no page count and no primary collection to follow,
    // so both early returns leave the document without pages.
    void Run() {
        CheckOpening();
        const int header = FirstTopLevel("mhdr");
        if (header < 0) {
            Note({}, "no compound header box", "mhdr", 0);
            return;
        }
        const auto content = tree_.Content(header);
        if (content.size() < 21) {
            Note({}, "compound header shorter than 21 bytes", "mhdr", Box(header).offset);
            return;
        }
        document_.declaredPages = uint32_t(Big(content, 0, 4));
        const uint64_t offset = Big(content, 6, 8);
        const uint64_t length = Big(content, 14, 4);
        const int primary = Locate(offset, length, "pcol", {}, "mhdr", Box(header).offset,
                                   "primary page collection");
        if (primary >= 0) WalkCollections(primary);
        // Has to come after the walk, which fills walked_. If the primary collection was not
        // found, the set is empty and every top-level collection is noted.
        NoteUnreached("pcol", walked_, "page collection reached from no compound header or locator");
        const auto listed = entries_.size();
        if (listed < document_.declaredPages)
            Note({}, "the compound header declares " + std::to_string(document_.declaredPages) +
                         " pages, the collections list " + std::to_string(listed),
                 "mhdr", Box(header).offset);
        // The page number is the entry's position, counted from 1. With 3 pages declared and 5
        // listed, entries 4 and 5 are noted and not read.
        for (size_t index = 0; index < listed; ++index) {
            const Entry& entry = entries_[index];
            if (index >= document_.declaredPages) {
                Note({}, "page beyond the declared page count", "pagt", entry.from);
                continue;
            }
            ReadPage(uint32_t(index + 1), entry);
        }
        // ReadPage fills pageBoxes_, so this waits until the pages are read.
        NoteUnreached("page", pageBoxes_, "page box listed by no page table");
    }

private:
    // Offset and length are the locator as the table gives it, not yet checked; ReadPage has
    // Locate do that.
    struct Entry {
        uint64_t offset, length;
        uint8_t type;
        uint64_t from;  // the "pagt" box that lists it
    };

    const BoxRecord& Box(int index) const { return document_.boxes[size_t(index)]; }

    void Note(const Where& where, std::string message, std::string type, uint64_t offset,
              bool warning = false) {
        detail::AddProblem(document_, {std::move(message), where.page, where.layoutObject, where.object,
                                       std::move(type), offset, warning});
    }

    // Notes problems and stops nothing: Run goes on to the compound header whatever the opening
    // boxes hold.
    void CheckOpening() {
        const auto& top = tree_.topLevel;
        if (top.empty() || Box(top[0]).type != "jP  " || Box(top[0]).length != 12 ||
            Big(tree_.Content(top[0]), 0, 4) != 0x0D0A870A)
            Note({}, "no JPEG 2000 signature box at the start", top.empty() ? "" : Box(top[0]).type, 0);
        if (top.size() < 2 || Box(top[1]).type != "ftyp") {
            Note({}, "no file type box after the signature", "ftyp", top.size() > 1 ? Box(top[1]).offset : 0);
            return;
        }
        const auto content = tree_.Content(top[1]);
        bool jpm = Big(content, 0, 4) == 0x6A706D20;
        // The first brand stands at 0, the compatible ones follow from byte 8 in steps of 4, and
        // the four bytes between are no brand. A match in either place is enough.
        for (size_t at = 8; at + 4 <= content.size(); at += 4) jpm |= Big(content, at, 4) == 0x6A706D20;
        if (!jpm) Note({}, "file type box names no JPM brand", "ftyp", Box(top[1]).offset);
    }

    int FirstTopLevel(const std::string& type) const {
        for (const int index : tree_.topLevel)
            if (Box(index).type == type) return index;
        return -1;
    }

    // Looks at direct children, not deeper. When a type occurs twice, the first box is used and
    // the later ones are passed over.
    int FirstChild(int parent, const std::string& type) const {
        for (const int index : tree_.children[size_t(parent)])
            if (Box(index).type == type) return index;
        return -1;
    }

    // The box a locator names: one starting at that offset, of that type
    // and length; -1 with a problem noted otherwise.
    int Locate(uint64_t offset, uint64_t length, const std::string& type, const Where& where,
               const std::string& fromType, uint64_t fromOffset, const std::string& what) {
        // The map holds offsets of box headers, so a locator into the middle of a box finds
        // nothing.
        const auto found = tree_.byOffset.find(offset);
        if (found == tree_.byOffset.end()) {
            Note(where, what + " locator points at no box (offset " + std::to_string(offset) + ")",
                 fromType, fromOffset);
            return -1;
        }
        int index = found->second;
        // A box's first child can share nothing but its offset is inside; the
        // outermost box at an offset is kept, so look down for the type.
        while (Box(index).type != type && !tree_.children[size_t(index)].empty() &&
               Box(tree_.children[size_t(index)][0]).offset == offset)
            index = tree_.children[size_t(index)][0];
        if (Box(index).type != type) {
            Note(where, what + " locator points at a \"" + Box(index).type + "\" box", fromType, fromOffset);
            return -1;
        }
        // The type decides, not the length: a differing length is noted, the box is still
        // returned, and callers go on with the box's own length.
        if (Box(index).length != length)
            Note(where, what + " locator length " + std::to_string(length) + " differs from the box's " +
                            std::to_string(Box(index).length),
                 fromType, fromOffset);
        return index;
    }

    // Depth first, in file order; each collection once.
    // Top-level boxes of a type that no walk reached; worth knowing only.
    void NoteUnreached(const std::string& type, const std::set<int>& reached, const std::string& message) {
        for (const int index : tree_.topLevel)
            if (Box(index).type == type && !reached.count(index)) Note({}, message, type, Box(index).offset, true);
    }

    // The stack holds each open collection with the next child to visit, so deep nesting does not
    // use up the call stack. A nested collection is finished before its parent goes on: a parent
    // with table A, a locator to a collection with table B, then table C lists the pages of A, B,
    // C.
    void WalkCollections(int primary) {
        std::set<int>& walked = walked_;
        walked.insert(primary);
        std::vector<std::pair<int, size_t>> stack{{primary, 0}};
        while (!stack.empty()) {
            // These refer into the stack and are dead once it changes, so next is advanced before
            // a collection is pushed, and nothing uses them after a push or pop.
            auto& [collection, next] = stack.back();
            const auto& children = tree_.children[size_t(collection)];
            if (next == children.size()) {
                stack.pop_back();
                continue;
            }
            const int child = children[next++];
            const BoxRecord& box = Box(child);
            const auto content = tree_.Content(child);
            if (box.type == "pagt") {
                ReadPageTable(child, content);
            } else if (box.type == "ppcl") {
                if (content.size() < 18) {
                    Note({}, "collection locator shorter than 18 bytes", "ppcl", box.offset);
                    continue;
                }
                const int target = Locate(Big(content, 0, 8), Big(content, 8, 4), "pcol", {}, "ppcl",
                                          box.offset, "page collection");
                // Skipping a collection already walked ends the walk when collections point at
                // each other, and keeps their tables from being listed twice.
                if (target < 0 || !walked.insert(target).second) continue;
                stack.emplace_back(target, 0);
            }
        }
    }

    void ReadPageTable(int box, std::span<const uint8_t> content) {
        const uint64_t declared = Big(content, 0, 4);
        // Counts whole entries: 50 bytes of content hold (50 - 4) / 15 = 3 entries with one byte
        // left over. The size test keeps the subtraction from wrapping.
        const uint64_t held = content.size() < 4 ? 0 : (content.size() - 4) / kPageTableEntry;
        if (content.size() < 4 || declared > held)
            Note({}, "page table declares " + std::to_string(declared) + " entries and holds " +
                         std::to_string(held),
                 "pagt", Box(box).offset);
        // The smaller count rules. A table that declares too much is read as far as it goes;
        // entries past the declared count are left alone.
        for (uint64_t i = 0; i < std::min(declared, held); ++i) {
            // An entry is 8 bytes of offset, 4 of length, 2 that are not read here, and the type
            // in its last byte.
            const size_t at = 4 + size_t(i) * kPageTableEntry;
            const auto type = uint8_t(content[at + 14]);
            // Entries of these types are dropped before they are stored, so they take no page
            // number and do not count towards the declared pages.
            if (type == 4 || type == 12) continue;
            // Ends this table, not the walk; a later table with an entry to add meets the full
            // list and notes it again.
            if (entries_.size() >= limits_.maxPages) {
                Note({}, "more pages than the reader keeps", "pagt", Box(box).offset);
                return;
            }
            entries_.push_back({Big(content, at, 8), Big(content, at + 8, 4), type, Box(box).offset});
        }
    }

    // Each way out adds exactly one page, even when the box is not found, so page n stays at
    // position n - 1 of the document's pages.
    void ReadPage(uint32_t number, const Entry& entry) {
        Page page;
        page.number = number;
        page.type = entry.type;
        page.boxOffset = entry.offset;
        const Where where{number};
        const int box = Locate(entry.offset, entry.length, "page", where, "pagt", entry.from, "page");
        if (box < 0) {
            document_.pages.push_back(std::move(page));
            return;
        }
        page.boxLength = Box(box).length;
        // Comes from the entry, not from the box, and decides whether a thumbnail is marked. It is
        // therefore part of the key of readBoxes_: a box listed under both kinds is read once for
        // each.
        const bool thumbnailEntry = page.type == 3 || page.type == 11;
        if (!pageBoxes_.insert(box).second) {
            Note(where, "page box listed twice", "page", Box(box).offset);
            // Its records are read once: the first reading's fields and
            // problems stand for every entry that lists the box again.
            if (const auto read = readBoxes_.find({box, thumbnailEntry}); read != readBoxes_.end()) {
                // Copied from before the push below, which may move the pages and leave this
                // reference dangling.
                const Page& first = document_.pages[read->second];
                page.layoutCount = first.layoutCount;
                page.width = first.width;
                page.height = first.height;
                page.colour = first.colour;
                page.xResolution = first.xResolution;
                page.yResolution = first.yResolution;
                page.resolutionSource = first.resolutionSource;
                page.layoutObjects = first.layoutObjects;
                document_.pages.push_back(std::move(page));
                return;
            }
        }
        // The size is the index this page will have, as nothing else is added to the pages before
        // the end of this method.
        readBoxes_.emplace(std::pair{box, thumbnailEntry}, document_.pages.size());
        const int header = FirstChild(box, "phdr");
        if (header < 0) {
            Note(where, "page without a page header", "page", Box(box).offset);
        } else {
            const auto content = tree_.Content(header);
            // A short header is noted and read all the same, with 0 for what lies past its end.
            // The other header boxes are treated likewise.
            if (content.size() < 14) Note(where, "page header shorter than 14 bytes", "phdr", Box(header).offset);
            page.layoutCount = uint16_t(Big(content, 0, 2));
            // Height is stored before width, here as in the layout and image headers.
            page.height = uint32_t(Big(content, 2, 4));
            page.width = uint32_t(Big(content, 6, 4));
            page.colour = uint16_t(Big(content, 12, 2));
            if (page.width == 0 || page.height == 0)
                Note(where, "page of no pixels", "phdr", Box(header).offset);
        }
        ReadResolution(page, box);
        std::vector<LayoutObject> layouts;
        for (const int child : tree_.children[size_t(box)]) {
            if (Box(child).type != "lobj") continue;
            const int index = int(layouts.size());
            // Kept even beyond the declared count, which serves to raise problems and not to drop
            // layout objects.
            layouts.push_back(ReadLayoutObject(child, {number, index}));
            if (header >= 0 && index >= page.layoutCount)
                Note({number, index}, "layout object beyond the declared count", "lobj", Box(child).offset);
        }
        if (header >= 0 && layouts.size() < page.layoutCount)
            Note(where, "page header declares " + std::to_string(page.layoutCount) +
                            " layout objects, the page holds " + std::to_string(layouts.size()),
                 "phdr", Box(header).offset);
        // Needs the id from the layout header, so it waits until the layout objects are read. An
        // entry of thumbnail type whose first layout object has another id marks nothing.
        if (!layouts.empty() && layouts[0].id == 0 && thumbnailEntry) layouts[0].thumbnail = true;
        page.layoutObjects = LayoutObjects(std::move(layouts));
        document_.pages.push_back(std::move(page));
    }

    // Pixels per metre, as numerator / denominator x 10^exponent, to dots per inch.
    static std::optional<std::pair<double, double>> Resolution(std::span<const uint8_t> content) {
        // Two ratios of four bytes, vertical first, and then the two exponents make up the 10
        // bytes.
        if (content.size() < 10) return std::nullopt;
        const double vn = double(Big(content, 0, 2)), vd = double(Big(content, 2, 2));
        const double hn = double(Big(content, 4, 2)), hd = double(Big(content, 6, 2));
        // The exponents are signed bytes: 0xFE is -2.
        const int ve = int8_t(content[8]), he = int8_t(content[9]);
        // A zero denominator cannot be divided by, and a zero numerator gives no resolution.
        if (vn == 0 || vd == 0 || hn == 0 || hd == 0) return std::nullopt;
        // 30000 / 254 x 10^2 is about 11811 pixels per metre; times 0.0254 metres per inch that
        // makes 300.
        const double v = vn / vd * std::pow(10.0, ve) * 0.0254, h = hn / hd * std::pow(10.0, he) * 0.0254;
        // Exponents run from -128 to 127, so a damaged box can give absurd values. A result
        // outside 1 to 1,000,000 counts as none.
        if (!std::isfinite(v) || !std::isfinite(h) || v < 1 || h < 1 || v > 1e6 || h > 1e6)
            return std::nullopt;
        // Horizontal first, the reverse of the order in the box.
        return std::pair{h, v};
    }

    void ReadResolution(Page& page, int box) {
        const int resolution = FirstChild(box, "res ");
        if (resolution < 0) return;
        // The display resolution is tried first; the capture one is used when that is missing or
        // unusable. If neither serves, the page keeps its defaults.
        for (const auto& [type, source] : {std::pair{"resd", "display"}, std::pair{"resc", "capture"}}) {
            const int child = FirstChild(resolution, type);
            if (child < 0) continue;
            const auto value = Resolution(tree_.Content(child));
            if (!value) {
                Note({page.number}, "resolution box of no usable resolution", type, Box(child).offset);
                continue;
            }
            page.xResolution = value->first;
            page.yResolution = value->second;
            page.resolutionSource = source;
            return;
        }
    }

    // Takes its place by value, so the object index set in the loop below does not reach the
    // caller.
    LayoutObject ReadLayoutObject(int box, Where where) {
        LayoutObject layout;
        layout.boxOffset = Box(box).offset;
        const int header = FirstChild(box, "lhdr");
        if (header < 0) {
            Note(where, "layout object without a layout header", "lobj", Box(box).offset);
        } else {
            const auto content = tree_.Content(header);
            if (content.size() < 19) Note(where, "layout header shorter than 19 bytes", "lhdr", Box(header).offset);
            layout.id = uint16_t(Big(content, 0, 2));
            layout.height = uint32_t(Big(content, 2, 4));
            layout.width = uint32_t(Big(content, 6, 4));
            layout.y = uint32_t(Big(content, 10, 4));
            layout.x = uint32_t(Big(content, 14, 4));
            layout.style = uint8_t(Big(content, 18, 1));
        }
        for (const int child : tree_.children[size_t(box)]) {
            if (Box(child).type != "objc") continue;
            where.object = int(layout.objects.size());
            // Two objects are the most that are kept. The list stops growing there, so each
            // further one is noted under index 2.
            if (layout.objects.size() == 2) {
                Note(where, "a third object in one layout object", "objc", Box(child).offset);
                continue;
            }
            layout.objects.push_back(ReadObject(child, where));
        }
        where.object = -1;
        // Style 0 pairs a mask with an image, and the others need one object. Without a layout
        // header the style is not known, so neither test below applies.
        const size_t wanted = layout.style == 0 ? 2 : 1;
        if (header >= 0 && layout.style > 3)
            Note(where, "layout object of style " + std::to_string(layout.style) + " is not drawn", "lhdr",
                 Box(header).offset, true);
        else if (header >= 0 && layout.objects.size() < wanted)
            Note(where, "style " + std::to_string(layout.style) + " needs " + std::to_string(wanted) +
                            " objects, the layout object holds " + std::to_string(layout.objects.size()),
                 "lobj", Box(box).offset);
        return layout;
    }

    void ReadImageHeader(Object& object, int jp2h, const Where& where) {
        object.imageHeaderBoxOffset = Box(jp2h).offset;
        object.imageHeaderBoxLength = Box(jp2h).length;
        const int ihdr = FirstChild(jp2h, "ihdr");
        if (ihdr >= 0) {
            const auto content = tree_.Content(ihdr);
            if (content.size() < 14) Note(where, "image header shorter than 14 bytes", "ihdr", Box(ihdr).offset);
            // Says that the box is there, not that it is whole. In an empty one the size reads as
            // 0 and the depth as 1 bit.
            object.hasImageHeader = true;
            object.height = uint32_t(Big(content, 0, 4));
            object.width = uint32_t(Big(content, 4, 4));
            object.components = uint16_t(Big(content, 8, 2));
            const auto depth = uint8_t(Big(content, 10, 1));
            // The low seven bits hold the depth less one and the top bit the sign: 0x87 is 8 bits,
            // signed.
            object.bitsPerComponent = uint8_t((depth & 0x7F) + 1);
            object.isSigned = (depth & 0x80) != 0;
            object.compressionType = uint8_t(Big(content, 11, 1));
            object.coding = CodingOf(object.compressionType);
        }
        const int colr = FirstChild(jp2h, "colr");
        if (colr >= 0) {
            const auto content = tree_.Content(colr);
            if (content.size() < 7) Note(where, "colour box shorter than 7 bytes", "colr", Box(colr).offset);
            // Bytes 3 to 6 are read as a colour space number under method 1 alone; otherwise the
            // field stays absent.
            if (Big(content, 0, 1) == 1) object.colourSpace = uint32_t(Big(content, 3, 4));
        }
    }

    // The data fields are set last, once the codestream box is found. An object returned earlier
    // keeps what was read up to then, and its problems tell what is missing.
    Object ReadObject(int box, const Where& where) {
        Object object;
        object.boxOffset = Box(box).offset;
        const int jp2h = FirstChild(box, "jp2h");
        if (jp2h >= 0) ReadImageHeader(object, jp2h, where);
        if (!object.hasImageHeader) Note(where, "object without an image header", "objc", Box(box).offset);
        const int scal = FirstChild(box, "scal");
        if (scal >= 0) {
            const auto content = tree_.Content(scal);
            if (content.size() < 8) Note(where, "scale box shorter than 8 bytes", "scal", Box(scal).offset);
            object.scale = Scale{uint16_t(Big(content, 0, 2)), uint16_t(Big(content, 2, 2)),
                                 uint16_t(Big(content, 4, 2)), uint16_t(Big(content, 6, 2))};
            // The scale is kept with its zero term, so code that divides by it has to test the
            // terms first.
            if (object.scale->verticalDenominator == 0 || object.scale->horizontalDenominator == 0 ||
                object.scale->verticalNumerator == 0 || object.scale->horizontalNumerator == 0)
                Note(where, "scale with a zero term", "scal", Box(scal).offset);
        } else {
            Note(where, "object without a scale box", "objc", Box(box).offset);
        }
        const int ohdr = FirstChild(box, "ohdr");
        if (ohdr < 0) {
            Note(where, "object without an object header", "objc", Box(box).offset);
            return object;
        }
        const auto content = tree_.Content(ohdr);
        if (content.size() < 24) Note(where, "object header shorter than 24 bytes", "ohdr", Box(ohdr).offset);
        object.verticalOffset = uint32_t(Big(content, 2, 4));
        object.horizontalOffset = uint32_t(Big(content, 6, 4));
        const uint64_t offset = Big(content, 10, 8);
        const uint64_t length = Big(content, 18, 4);
        object.dataReference = uint32_t(Big(content, 22, 2));
        if (object.dataReference != 0)
            Note(where, "coded data in another file (data reference " + std::to_string(object.dataReference) + ")",
                 "ohdr", Box(ohdr).offset);
        const int data = Locate(offset, length, "jp2c", where, "ohdr", Box(ohdr).offset, "codestream");
        if (data < 0) return object;
        if (offset >= (uint64_t{1} << 31))
            Note(where, "coded data beyond the first 2 GiB", "jp2c", offset, true);
        // The filter draws only from a box of the plain 8-byte header.
        if (Box(data).contentOffset - Box(data).offset != 8)
            Note(where, "codestream box with a 64-bit length header, which the reader does not draw", "jp2c",
                 Box(data).offset);
        object.hasData = true;
        // The locator names the box with its header, the data begins after it: a box at 1000 with
        // an 8-byte header has its data at 1008.
        object.dataBoxOffset = Box(data).offset;
        object.dataOffset = Box(data).contentOffset;
        object.dataLength = Box(data).ContentLength();
        return object;
    }

    BoxTree& tree_;
    Document& document_;
    const Limits& limits_;
    // In the order of the walk, which gives the pages their numbers.
    std::vector<Entry> entries_;
    // Page boxes that some entry has led to; a failed insert reveals a box listed twice.
    std::set<int> pageBoxes_;
    std::map<std::pair<int, bool>, size_t> readBoxes_;  // (page box, thumbnail entry) -> first page read
    std::set<int> walked_;
};

}  // namespace

// Turns an amount of memory into limits on boxes and pages. It can lower the default limits but
// not raise them.
Limits LimitsWithin(uint64_t bytes) {
    // A box: its record, its list of children, its place in the offset map
    // and its share of the layout records made from it. A page: its record
    // and its page-table entry.
    constexpr uint64_t kPerBox = sizeof(BoxRecord) + sizeof(std::vector<int>) + 64 + 64;
    constexpr uint64_t kPerPage = sizeof(Page) + sizeof(uint64_t) * 4;
    Limits limits;
    // The division rounds down, so an amount smaller than the cost of one box gives a limit of 0.
    limits.maxBoxes = std::min<uint64_t>(limits.maxBoxes, bytes / kPerBox);
    limits.maxPages = uint32_t(std::min<uint64_t>(limits.maxPages, bytes / kPerPage));
    return limits;
}

const char* CodingName(Coding coding) {
    switch (coding) {
        case Coding::Uncompressed: return "uncompressed";
        case Coding::Mh: return "MH";
        case Coding::Mr: return "MR";
        case Coding::Mmr: return "MMR";
        case Coding::Jbig: return "JBIG";
        case Coding::Jpeg: return "JPEG";
        case Coding::JpegLs: return "JPEG-LS";
        case Coding::Jpeg2000: return "JPEG 2000";
        case Coding::Jbig2: return "JBIG2";
        case Coding::Unknown: break;
    }
    // Also reached by a value outside the enumeration.
    return "unknown";
}

Coding CodingOf(uint8_t compressionType) {
    // The position is the compression type, so the order must not change: 5 gives Jpeg, 7 gives
    // Jpeg2000, and 9 or more gives Unknown.
    constexpr Coding kByType[] = {Coding::Uncompressed, Coding::Mh,     Coding::Mr,
                                  Coding::Mmr,          Coding::Jbig,   Coding::Jpeg,
                                  Coding::JpegLs,       Coding::Jpeg2000, Coding::Jbig2};
    return compressionType < std::size(kByType) ? kByType[compressionType] : Coding::Unknown;
}

// The pointer leads into the page's own layout objects and is good only as long as they are.
const LayoutObject* Page::Thumbnail() const {
    return !layoutObjects.empty() && layoutObjects[0].thumbnail ? &layoutObjects[0] : nullptr;
}

Document Read(std::span<const uint8_t> file, const Limits& limits) {
    Document document;
    document.fileLength = file.size();
    detail::BoxTree tree;
    tree.file = file;
    tree.boxes = &document.boxes;
    // Set before BuildTree, which can already add problems and so needs the limit in place.
    document.mostListedProblems = limits.maxProblems;
    detail::BuildTree(tree, limits, document);
    Reader(tree, document, limits).Run();
    detail::CollectMetadata(file, document);
    detail::CloseProblems(document);
    return document;
}

std::span<const uint8_t> DataOf(std::span<const uint8_t> file, const Object& object) {
    // Compares the length with what is left after the offset instead of adding the two, as a sum
    // of two 64-bit values could wrap. A range that does not fit this file gives an empty span.
    if (!object.hasData || object.dataOffset > file.size() || object.dataLength > file.size() - object.dataOffset)
        return {};
    return file.subspan(object.dataOffset, object.dataLength);
}

}  // namespace jpm::structure
