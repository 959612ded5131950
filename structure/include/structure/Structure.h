// A strict, bounded reader of a JPM file's whole box tree into a document
// model: every box, the pages the collections reach, their layout objects and
// objects, and where each object's coded data lies. Nothing is decoded here.
//
// The reader works on bytes in memory (a mapped file, say) and never reads
// outside them; what it keeps grows with the boxes the bytes actually hold,
// never with a count a box declares. Whatever is wrong with the file becomes
// a Problem with the page, layout object, box type and file offset it
// concerns; the model keeps what could still be read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

struct Page {
    uint32_t number = 0;             // from 1, in page-table order
    uint64_t boxOffset = 0, boxLength = 0;
    uint8_t type = 0;                // its page-table entry type
    uint32_t width = 0, height = 0;
    uint16_t colour = 0;             // 2: black background, otherwise white
    uint16_t layoutCount = 0;        // as "phdr" declares
    double xResolution = 150, yResolution = 150;  // dpi: display, else capture, else 150
    std::string resolutionSource = "default";     // "display", "capture" or "default"
    std::vector<LayoutObject> layoutObjects;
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
};

struct Document {
    uint64_t fileLength = 0;
    uint32_t declaredPages = 0;  // "mhdr"
    std::vector<BoxRecord> boxes;
    std::vector<Page> pages;
    std::vector<Problem> problems;
    bool Valid() const {
        for (const Problem& problem : problems)
            if (!problem.warning) return false;
        return true;
    }
};

Document Read(std::span<const uint8_t> file, const Limits& limits = {});

// The coded data of an object, empty when it has none inside the file.
std::span<const uint8_t> DataOf(std::span<const uint8_t> file, const Object& object);

}  // namespace jpm::structure
