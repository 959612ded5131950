// SPDX-License-Identifier: MIT
// The document model of a JPM file: every box, the pages the collections
// reach, their layout objects and objects, and where each object's coded
// data lies. Plain records, free of std::span, so code built as C++17 (the
// PDF writer, whose qpdf headers need it under clang) can use them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jpm::structure {

// One box as it lies in the file. `length` is the box's real extent (a
// length field of 0 runs to the end of the parent, 1 takes the 64-bit length).
struct BoxRecord {
    std::string type;        // four characters, unprintable bytes as '?'
    uint64_t offset = 0;     // of the header
    uint64_t length = 0;     // header included
    uint64_t contentOffset = 0;
    int depth = 0;           // 0 at the top level
    int parent = -1;         // index into Document::boxes, -1 at the top level
    uint64_t ContentLength() const { return offset + length - contentOffset; }
};

enum class Coding { Uncompressed, Mh, Mr, Mmr, Jbig, Jpeg, JpegLs, Jpeg2000, Jbig2, Unknown };
// "uncompressed", "MH", "MR", "MMR", "JBIG", "JPEG", "JPEG-LS", "JPEG 2000", "JBIG2", "unknown".
const char* CodingName(Coding coding);
// The compression type of "ihdr" as a coding.
Coding CodingOf(uint8_t compressionType);

struct Scale {
    uint16_t verticalNumerator = 0, verticalDenominator = 0;
    uint16_t horizontalNumerator = 0, horizontalDenominator = 0;
};

struct Object {
    uint64_t boxOffset = 0;             // of its "objc"
    uint32_t verticalOffset = 0, horizontalOffset = 0;  // trim, from "ohdr"
    std::optional<Scale> scale;         // "scal"
    bool hasImageHeader = false;
    uint32_t width = 0, height = 0;     // "ihdr"
    uint16_t components = 0;
    uint8_t bitsPerComponent = 0;       // the depth (the stored byte plus one, low 7 bits)
    bool isSigned = false;              // top bit of the stored byte
    uint8_t compressionType = 0;
    Coding coding = Coding::Unknown;
    std::optional<uint32_t> colourSpace;  // enumerated space of "colr" (17 grey, 16 sRGB)
    uint64_t imageHeaderBoxOffset = 0;  // of "jp2h", and its length, for a JP2 wrap
    uint64_t imageHeaderBoxLength = 0;
    bool hasData = false;               // the "ohdr" locator reaches a "jp2c" box
    uint64_t dataBoxOffset = 0;         // of that "jp2c"
    uint64_t dataOffset = 0;            // of its content: the coded data
    uint64_t dataLength = 0;
    uint32_t dataReference = 0;
};

struct LayoutObject {
    uint64_t boxOffset = 0;  // of its "lobj"
    uint16_t id = 0;
    uint8_t style = 0;
    uint32_t x = 0, y = 0;            // place on the page ("lhdr" offsets)
    uint32_t width = 0, height = 0;   // as declared
    bool thumbnail = false;
    std::vector<Object> objects;      // at most two: mask then image for style 0
};

// A page box's layout objects, read once and shared by every page-table
// entry that lists the box: a table listing one box many times costs an
// entry each, not a copy of its objects each.
class LayoutObjects {
public:
    LayoutObjects() = default;
    explicit LayoutObjects(std::vector<LayoutObject> objects)
        : objects_(std::make_shared<const std::vector<LayoutObject>>(std::move(objects))) {}
    size_t size() const { return objects_ ? objects_->size() : 0; }
    bool empty() const { return size() == 0; }
    const LayoutObject& operator[](size_t index) const { return (*objects_)[index]; }
    const LayoutObject& front() const { return objects_->front(); }
    const LayoutObject* begin() const { return objects_ ? objects_->data() : nullptr; }
    const LayoutObject* end() const { return objects_ ? objects_->data() + objects_->size() : nullptr; }
    // Whether two pages share the records of one page box.
    bool SameAs(const LayoutObjects& other) const { return objects_ == other.objects_; }

private:
    std::shared_ptr<const std::vector<LayoutObject>> objects_;
};

struct Page {
    uint32_t number = 0;             // from 1, in page-table order
    uint64_t boxOffset = 0, boxLength = 0;
    uint8_t type = 0;                // its page-table entry type
    uint32_t width = 0, height = 0;
    uint16_t colour = 0;             // 2: black background, otherwise white
    uint16_t layoutCount = 0;        // as "phdr" declares
    double xResolution = 150, yResolution = 150;  // dpi: display, else capture, else 150
    std::string resolutionSource = "default";     // "display", "capture" or "default"
    LayoutObjects layoutObjects;
    const LayoutObject* Thumbnail() const;
};

struct Problem {
    std::string message;
    uint32_t page = 0;    // 0: not about one page
    int layoutObject = -1;  // index on its page, -1: none
    int object = -1;        // index in its layout object, -1: none
    std::string boxType;
    uint64_t offset = 0;
    bool warning = false;  // worth knowing, but the file is still valid
};

struct Limits {
    uint64_t maxBoxes = 1u << 20;
    int maxDepth = 32;
    uint32_t maxPages = 1u << 20;
    // Problems a document lists; the others are counted in one more.
    uint64_t maxProblems = 100000;
    // Pixels the checker decodes in all, each distinct coded data once;
    // objects beyond are left undecoded, with a warning.
    uint64_t maxCheckedPixels = uint64_t{1} << 31;
};
// The default limits, lowered so that the model and the box tree it is read
// from take at most about `bytes` (each box and each page costs a few
// hundred bytes; a page box's layout objects are read once however often
// it is listed).
Limits LimitsWithin(uint64_t bytes);

// An XML ("xml ") or UUID ("uuid") box, wherever it lies, and what holds it.
struct MetadataBox {
    std::string type;            // "xml " or "uuid"
    std::string uuid;            // of a "uuid" box: its first 16 content bytes, as 32 hex digits
    uint64_t offset = 0, length = 0;   // the box, header included
    uint64_t contentOffset = 0, contentLength = 0;  // what it holds (after the UUID of a "uuid" box)
    uint32_t page = 0;           // 0: the file's, else the page (from 1) that holds it
    int layoutObject = -1;       // index on that page, -1: the page's own
    int object = -1;             // index in that layout object, -1: the layout object's own
};

struct Document {
    uint64_t fileLength = 0;
    uint32_t declaredPages = 0;  // "mhdr"
    std::vector<BoxRecord> boxes;
    std::vector<Page> pages;
    std::vector<MetadataBox> metadata;  // in file order
    std::vector<Problem> problems;
    // Past the limit problems are counted, not listed; the last problem
    // listed then says how many more there are.
    uint64_t mostListedProblems = UINT64_MAX;
    uint64_t unlistedProblems = 0;
    bool unlistedError = false;
    bool Valid() const {
        for (const Problem& problem : problems)
            if (!problem.warning) return false;
        return true;
    }
};

// An object decoded at its declared size and depth (see Decode.h).
struct DecodedImage {
    int32_t status = 0;            // the toolkit's status; 1 is success
    std::string error;             // words for a failure
    uint32_t width = 0, height = 0;
    uint32_t bitsPerPixel = 0;     // 1 (a set bit is black), 8 or 24 (R, G, B)
    std::vector<uint8_t> pixels;   // packed rows: (width x bitsPerPixel + 7) / 8 bytes each
    size_t RowBytes() const { return (size_t(width) * bitsPerPixel + 7) / 8; }
    bool ok() const { return status == 1; }
};

// Size, components and precision from the coded data's own header, where
// the coding has one (JPEG 2000, JPEG, JBIG); empty fields are unknown.
struct CodedHeader {
    std::optional<uint32_t> width, height;
    std::optional<uint16_t> components;
    std::optional<uint8_t> precision;  // bits of the first component
};

// A range of bytes, for the entry points below.
struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The entry points of Structure.h and Decode.h on a plain byte range.
Document Read(Bytes file, const Limits& limits = {});
Bytes DataOf(Bytes file, const Object& object);
DecodedImage Decode(Bytes file, const Object& object);
CodedHeader ReadCodedHeader(Coding coding, Bytes data);

}  // namespace jpm::structure
