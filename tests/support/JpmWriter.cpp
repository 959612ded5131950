// SPDX-License-Identifier: MIT
#include "JpmWriter.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

// Collects box content in big-endian order. The appending calls return the builder, so a chain
// lists the fields in the order they are stored; Take moves the bytes out and ends the builder's
// use.
class Bytes {
public:
    Bytes& U8(uint8_t v) {
        data_.push_back(v);
        return *this;
    }
    Bytes& U16(uint16_t v) { return Big(v, 2); }
    Bytes& U32(uint32_t v) { return Big(v, 4); }
    Bytes& U64(uint64_t v) { return Big(v, 8); }
    Bytes& Text(const std::string& s) {
        data_.insert(data_.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Raw(const std::vector<uint8_t>& v) {
        data_.insert(data_.end(), v.begin(), v.end());
        return *this;
    }
    std::vector<uint8_t> Take() { return std::move(data_); }

private:
    // Appends the low n bytes of v, highest first: U16(0x0102) shifts by 8, then by 0, and stores
    // 01 02.
    Bytes& Big(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) data_.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> data_;
};

// A 14-byte locator whose offset and length the layout fills.
std::vector<uint8_t> LocatorSpace() { return Bytes().U64(0).U32(0).U16(0).Take(); }

std::string Child(const std::string& parent, const std::string& name) {
    return parent + "/" + name;
}

// The codestream box goes to one of the two lists, which BuildTree owns and empties into the top
// level, or becomes the last child of the object. Its label stays under this object in all three
// cases, so the locator and the switches find it wherever it lies.
Box ObjectBox(const ObjectSpec& object, const std::string& label, std::vector<Box>& afterPages,
              std::vector<Box>& beforeCollections) {
    Box objc = RawBox("objc", {}, label);
    const std::string codestreamLabel = Child(label, "jp2c");

    Box ohdr = RawBox("ohdr",
                      Bytes().U8(0).U8(1).U32(object.verticalOffset).U32(object.horizontalOffset)
                          .Raw(LocatorSpace()).Take(),
                      Child(label, "ohdr"));
    // The locator follows two single bytes and two 32-bit offsets: 1 + 1 + 4 + 4 = 10. Without a
    // codestreamOffset, Write fills in the place of the codestream box.
    ohdr.locators.push_back({10, codestreamLabel, object.codestreamOffset, std::nullopt});
    objc.children.push_back(std::move(ohdr));

    if (object.scale) {
        const Scale& s = *object.scale;
        objc.children.push_back(RawBox("scal",
                                       Bytes().U16(s.verticalNumerator).U16(s.verticalDenominator)
                                           .U16(s.horizontalNumerator).U16(s.horizontalDenominator)
                                           .Take(),
                                       Child(label, "scal")));
    }
    // Both parts share one "jp2h" box, so either of them creates it; with neither, no empty box is
    // written.
    if (object.imageHeader || object.colour) {
        Box jp2h = RawBox("jp2h", {}, Child(label, "jp2h"));
        if (object.imageHeader) {
            const ImageHeaderSpec& h = *object.imageHeader;
            jp2h.children.push_back(RawBox("ihdr",
                                           Bytes().U32(h.height).U32(h.width).U16(h.components)
                                               .U8(h.bitsPerComponent).U8(h.compressionType)
                                               .U8(0).U8(0).Take(),
                                           Child(label, "jp2h/ihdr")));
        }
        if (object.colour) {
            const ColourSpecSpec& c = *object.colour;
            jp2h.children.push_back(RawBox("colr",
                                           Bytes().U8(c.method).U8(0).U8(0)
                                               .U32(c.enumeratedColourSpace).Raw(c.extra).Take(),
                                           Child(label, "jp2h/colr")));
        }
        objc.children.push_back(std::move(jp2h));
    }
    if (object.baseColour)
        objc.children.push_back(
            RawBox("bclr", Bytes().U32(*object.baseColour).Take(), Child(label, "bclr")));

    // An empty codestream still gives a box, a bare 8-byte header, so the locator in "ohdr" keeps
    // a target.
    Box codestream = RawBox("jp2c", object.codestream, codestreamLabel);
    switch (object.placement) {
    case Placement::AfterPages: afterPages.push_back(std::move(codestream)); break;
    case Placement::BeforeCollections: beforeCollections.push_back(std::move(codestream)); break;
    case Placement::InsideObject: objc.children.push_back(std::move(codestream)); break;
    }
    return objc;
}

// Serves both "resc" and "resd", which differ in type alone. The signed exponents are stored as
// two's complement bytes, so -2 becomes 0xFE.
Box ResolutionBox(const std::string& type, const ResolutionSpec& r, const std::string& label) {
    return RawBox(type,
                  Bytes().U16(r.verticalNumerator).U16(r.verticalDenominator)
                      .U16(r.horizontalNumerator).U16(r.horizontalDenominator)
                      .U8(uint8_t(r.verticalExponent)).U8(uint8_t(r.horizontalExponent)).Take(),
                  label);
}

// Passes the two codestream lists on to every object, so codestreams gather in page, layout object
// and object order, and keep that order in the file.
Box PageBox(const PageSpec& page, const std::string& label, std::vector<Box>& afterPages,
            std::vector<Box>& beforeCollections) {
    Box box = RawBox("page", {}, label);
    // An override changes the number in "phdr" alone. The "lobj" boxes below still follow
    // layoutObjects, so a count of 5 over one layout object declares four that are not there.
    const uint16_t count = page.layoutCount.value_or(uint16_t(page.layoutObjects.size()));
    box.children.push_back(RawBox(
        "phdr", Bytes().U16(count).U32(page.height).U32(page.width).U16(0).U16(page.colour).Take(),
        Child(label, "phdr")));
    if (page.captureResolution || page.displayResolution) {
        const std::string resLabel = Child(label, "res");
        Box res = RawBox("res ", {}, resLabel);
        if (page.captureResolution)
            res.children.push_back(ResolutionBox("resc", *page.captureResolution, Child(resLabel, "resc")));
        if (page.displayResolution)
            res.children.push_back(ResolutionBox("resd", *page.displayResolution, Child(resLabel, "resd")));
        box.children.push_back(std::move(res));
    }
    for (size_t l = 0; l < page.layoutObjects.size(); ++l) {
        const LayoutObjectSpec& lo = page.layoutObjects[l];
        const std::string lobjLabel = Child(label, "lobj" + std::to_string(l));
        Box lobj = RawBox("lobj", {}, lobjLabel);
        lobj.children.push_back(RawBox("lhdr",
                                       Bytes().U16(lo.id).U32(lo.height).U32(lo.width)
                                           .U32(lo.verticalOffset).U32(lo.horizontalOffset)
                                           .U8(lo.style).Take(),
                                       Child(lobjLabel, "lhdr")));
        for (size_t o = 0; o < lo.objects.size(); ++o)
            lobj.children.push_back(ObjectBox(lo.objects[o], Child(lobjLabel, "objc" + std::to_string(o)),
                                              afterPages, beforeCollections));
        box.children.push_back(std::move(lobj));
    }
    return box;
}

// The spec is needed for the page types alone. Page and collection indices are turned into labels
// without a range check, because an unknown label is settled later, in Write.
Box CollectionBox(const DocumentSpec& spec, const CollectionSpec& collection, size_t index) {
    const std::string label = "pcol" + std::to_string(index);
    Box box = RawBox("pcol", {}, label);
    for (size_t k = 0; k < collection.children.size(); ++k) {
        const CollectionChild& child = collection.children[k];
        const std::string childLabel = Child(label, std::to_string(k));
        if (child.kind == CollectionChild::Kind::Raw) {
            // Works on a copy, since the description is const. A box without a label is named by
            // its position, such as "pcol0/2", so switches can address it.
            Box raw = child.raw;
            if (raw.label.empty()) raw.label = childLabel;
            box.children.push_back(std::move(raw));
        } else if (child.kind == CollectionChild::Kind::Locator) {
            // Holds 18 bytes: the 14-byte locator at 0, then a 32-bit zero. A link may name its
            // own collection or a later one; one that does not exist gets offset 0 and length 0
            // unless overridden.
            Box ppcl = RawBox("ppcl", Bytes().Raw(LocatorSpace()).U32(0).Take(), childLabel);
            ppcl.locators.push_back({0, "pcol" + std::to_string(child.collection), child.offset,
                                     child.length});
            box.children.push_back(std::move(ppcl));
        } else {
            Bytes content;
            content.U32(uint32_t(child.pages.size()));
            Box pagt = RawBox("pagt", {}, childLabel);
            for (size_t e = 0; e < child.pages.size(); ++e) {
                const size_t page = child.pages[e];
                // An explicit type wins, then the page's own, then 0 for an index past the last
                // page. With types {5} and pages {0, 1}, entry 0 gets 5 and entry 1 gets the type
                // of page 1.
                const uint8_t type = e < child.types.size() ? child.types[e]
                                     : page < spec.pages.size() ? spec.pages[page].type
                                                                : 0;
                // Entries follow the 4-byte count and take 15 bytes each, a 14-byte locator and
                // the type byte, so entry 1 has its locator at 19.
                pagt.locators.push_back({4 + 15 * e, "page" + std::to_string(page), {}, {}});
                content.Raw(LocatorSpace()).U8(type);
            }
            pagt.content = content.Take();
            box.children.push_back(std::move(pagt));
        }
    }
    return box;
}

// Changes the children of one box, then goes down into them. Inserts come first, so an inserted
// box can itself be omitted, retyped or given a false length, and insert positions count boxes
// that are omitted afterwards. Labels stay as they are when a type changes, so locators still find
// the box.
void ApplySwitches(Box& box, const Switches& switches, std::map<std::string, uint32_t>& declared) {
    for (const Switches::Insert& insert : switches.inserts) {
        if (insert.parent != box.label) continue;
        const size_t at = std::min(insert.position, box.children.size());
        box.children.insert(box.children.begin() + ptrdiff_t(at), insert.box);
    }
    // Removing a box takes its whole subtree along. This comes before the lengths are gathered, so
    // an omitted box leaves no declared length and locators to it read 0.
    std::erase_if(box.children, [&](const Box& child) {
        return !child.label.empty() && switches.omit.count(child.label) != 0;
    });
    for (Box& child : box.children) {
        if (auto t = switches.types.find(child.label); !child.label.empty() && t != switches.types.end())
            child.type = t->second;
        // Kept beside the tree and not in it, because SizeOf and Place must go on working with the
        // real size.
        if (auto l = switches.lengths.find(child.label); !child.label.empty() && l != switches.lengths.end())
            declared[child.label] = l->second;
        ApplySwitches(child, switches, declared);
    }
}

// Counts the 8-byte header, the content and all descendants. The signature box, with 4 content
// bytes, is 12.
uint64_t SizeOf(const Box& box) {
    uint64_t size = 8 + box.content.size();
    for (const Box& child : box.children) size += SizeOf(child);
    return size;
}

// Walks in the same order as Write: header, content, then children. The two must stay in step, or
// locators would point beside their boxes. If a label occurs twice, the later box wins.
void Place(const Box& box, uint64_t offset, std::map<std::string, Placed>& places) {
    if (!box.label.empty()) places[box.label] = {offset, SizeOf(box)};
    uint64_t at = offset + 8 + box.content.size();
    for (const Box& child : box.children) {
        Place(child, at, places);
        at += SizeOf(child);
    }
}

// Gives a locator the same length its target announces in its header, false or not. A label that
// was never placed gives 0.
uint32_t DeclaredLength(const std::string& label, const std::map<std::string, uint32_t>& declared,
                        const std::map<std::string, Placed>& places) {
    if (auto d = declared.find(label); d != declared.end()) return d->second;
    if (auto p = places.find(label); p != places.end()) return uint32_t(p->second.size);
    return 0;
}

// Overwrites bytes that are already there and never grows the vector, so the caller must make sure
// that at + bytes fits.
void PutBig(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

// Appends one box and its subtree. Places must already cover the whole tree, since a locator may
// refer to a box that is written later.
void Write(const Box& box, const std::map<std::string, uint32_t>& declared,
           const std::map<std::string, Placed>& places, std::vector<uint8_t>& out) {
    Bytes header;
    const uint32_t length = box.label.empty() || !declared.count(box.label)
                                ? uint32_t(SizeOf(box))
                                : declared.at(box.label);
    // The type field is four bytes wide: a shorter name is padded with spaces, so "res" becomes
    // "res ", and a longer one is cut.
    std::string type = box.type;
    type.resize(4, ' ');
    header.U32(length).Text(type);
    std::vector<uint8_t> headerBytes = header.Take();
    out.insert(out.end(), headerBytes.begin(), headerBytes.end());
    const size_t contentAt = out.size();
    out.insert(out.end(), box.content.begin(), box.content.end());
    for (const Box::Locator& locator : box.locators) {
        // A locator that does not fit in the content is skipped, as patching it would overwrite
        // the next box or run past the end.
        if (locator.at + 12 > box.content.size()) continue;
        auto target = places.find(locator.target);
        const uint64_t offset =
            locator.offset.value_or(target != places.end() ? target->second.offset : 0);
        const uint32_t targetLength =
            locator.length.value_or(DeclaredLength(locator.target, declared, places));
        // Patches the 8-byte offset and the 4-byte length; the last two of the 14 reserved bytes
        // remain 0.
        PutBig(out, contentAt + locator.at, offset, 8);
        PutBig(out, contentAt + locator.at + 8, targetLength, 4);
    }
    for (const Box& child : box.children) Write(child, declared, places, out);
}

}  // namespace

Box RawBox(const std::string& type, std::vector<uint8_t> content, std::string label) {
    Box box;
    box.type = type;
    box.content = std::move(content);
    box.label = std::move(label);
    return box;
}

CollectionChild CollectionChild::Table(std::vector<size_t> pages, std::vector<uint8_t> types) {
    CollectionChild child;
    child.kind = Kind::PageTable;
    child.pages = std::move(pages);
    child.types = std::move(types);
    return child;
}

// Leaves offset and length unset, so Write computes both; a test can set them on the returned
// child to make a false link.
CollectionChild CollectionChild::Link(size_t collection) {
    CollectionChild child;
    child.kind = Kind::Locator;
    child.collection = collection;
    return child;
}

CollectionChild CollectionChild::Other(Box box) {
    CollectionChild child;
    child.kind = Kind::Raw;
    child.raw = std::move(box);
    return child;
}

Box BuildTree(const DocumentSpec& spec) {
    Box root;
    if (spec.signature)
        root.children.push_back(RawBox("jP  ", {0x0D, 0x0A, 0x87, 0x0A}, "signature"));
    if (spec.fileType)
        root.children.push_back(RawBox(
            "ftyp", Bytes().Text(spec.brand).U32(0).Text("jpm ").Text("jp2 ").Take(), "filetype"));
    for (const Box& box : spec.boxesBeforeHeader) root.children.push_back(box);

    const uint32_t pageCount = spec.pageCount.value_or(uint32_t(spec.pages.size()));
    Box mhdr = RawBox("mhdr", Bytes().U32(pageCount).U16(0).Raw(LocatorSpace()).U8(0).Take(),
                      "mhdr");
    mhdr.locators.push_back({6, "pcol0", {}, {}});
    root.children.push_back(std::move(mhdr));

    // Pages are built before anything after "mhdr" is placed, because building them fills both
    // codestream lists, one of which has to go in ahead of the collections.
    std::vector<Box> afterPages;
    std::vector<Box> beforeCollections;
    std::vector<Box> pages;
    for (size_t p = 0; p < spec.pages.size(); ++p)
        pages.push_back(PageBox(spec.pages[p], "page" + std::to_string(p), afterPages,
                                beforeCollections));

    for (Box& box : beforeCollections) root.children.push_back(std::move(box));
    std::vector<CollectionSpec> collections = spec.collections;
    // The "mhdr" locator points at "pcol0", so a description without collections still needs one.
    // With no pages its table has a count of 0.
    if (collections.empty()) {
        std::vector<size_t> all(spec.pages.size());
        for (size_t p = 0; p < all.size(); ++p) all[p] = p;
        collections.push_back({{CollectionChild::Table(all)}});
    }
    for (size_t c = 0; c < collections.size(); ++c)
        root.children.push_back(CollectionBox(spec, collections[c], c));
    for (Box& box : pages) root.children.push_back(std::move(box));
    for (Box& box : afterPages) root.children.push_back(std::move(box));
    return root;
}

// Takes the tree by value, so the switches change a copy and the caller can serialise one tree
// with several sets of them.
JpmFile Serialise(Box root, const Switches& switches) {
    std::map<std::string, uint32_t> declared;
    ApplySwitches(root, switches, declared);
    JpmFile file;
    uint64_t at = 0;
    // Offsets count from the start of the file. With the default brand, the signature takes 0 to
    // 12, "ftyp" 12 to 36 and "mhdr" 36 to 65, so the next box starts at 65.
    for (const Box& box : root.children) {
        Place(box, at, file.boxes);
        at += SizeOf(box);
    }
    for (const Box& box : root.children) Write(box, declared, file.boxes, file.bytes);
    // Cuts the finished bytes and leaves the recorded places whole, so they may lie past the end.
    // A limit at or above the file size changes nothing.
    if (switches.truncateAt && *switches.truncateAt < file.bytes.size())
        file.bytes.resize(*switches.truncateAt);
    return file;
}

JpmFile BuildJpm(const DocumentSpec& spec, const Switches& switches) {
    return Serialise(BuildTree(spec), switches);
}

void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One check covers both steps: a stream that failed to open stays failed through the write.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace testsupport
