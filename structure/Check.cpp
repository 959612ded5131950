// SPDX-License-Identifier: MIT
#include "structure/Check.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "Problems.h"
#include "structure/Decode.h"

namespace jpm::structure {
namespace {

// Reads a file's structure, then decodes its objects to see whether the coded data agrees with
// what the image headers declare. Check calls Read, takes the closing problem off the list, walks
// pages, layout objects and objects, and closes the list again, so its findings join those of the
// reading. One Checker serves the whole walk and carries the remembered decode outcomes and the
// pixel budget from page to page. Findings go through Note, which adds the page number to the
// place.
void Note(Document& document, const Page& page, int layout, int object, std::string message,
          std::string type, uint64_t offset, bool warning = false) {
    detail::AddProblem(document, {std::move(message), page.number, layout, object, std::move(type), offset, warning});
}

// A value missing from the coded header skips its comparison, so data whose header could not be
// read raises nothing here.
void CheckPrecision(Document& document, const Page& page, int layout, int index, const Object& object,
                    const CodedHeader& coded) {
    if (coded.components && *coded.components != object.components)
        Note(document, page, layout, index,
             "image header declares " + std::to_string(object.components) + " components, the data holds " +
                 std::to_string(*coded.components),
             "ihdr", object.imageHeaderBoxOffset);
    // Writers declare more bits than their codestream holds; the levels are
    // rescaled on decoding, so this is worth knowing, not an error.
    if (coded.precision && *coded.precision != object.bitsPerComponent)
        Note(document, page, layout, index,
             "image header declares " + std::to_string(object.bitsPerComponent) +
                 " bits per component, the data holds " + std::to_string(*coded.precision),
             "ihdr", object.imageHeaderBoxOffset, true);
}

// What decoding one coded data at one declared shape gave: objects that
// share data and shape (a stamp repeated over a page) are decoded once.
struct DecodeKey {
    // The declared shape belongs to the key because Decode hands it to the decoder. The colour
    // space is left out: it changes pixel values, not success or size.
    uint64_t offset, length;
    uint32_t width, height;
    uint16_t components;
    uint8_t bitsPerComponent, compressionType;
    bool isSigned;
    auto operator<=>(const DecodeKey&) const = default;
};

// Holds no pixels, so remembering an outcome costs little however large the image is.
struct DecodeOutcome {
    bool ok = false;
    std::string error;
    uint32_t width = 0, height = 0;
};

class Checker {
public:
    Checker(std::span<const uint8_t> file, Document& document, const Limits& limits)
        : file_(file), document_(document), limits_(limits) {}

    void Object(const Page& page, int layout, int index, const jpm::structure::Object& object) {
        if (!object.hasData || !object.hasImageHeader) return;  // already a problem of the structure
        const auto data = DataOf(file_, object);
        CheckPrecision(document_, page, layout, index, object, ReadCodedHeader(object.coding, data));
        // Objects that share an outcome each get their own problem from it; just the decoding is
        // saved.
        const DecodeOutcome* outcome = Decoded(page, layout, index, object);
        if (!outcome) return;
        if (!outcome->ok) {
            Note(document_, page, layout, index,
                 std::string(CodingName(object.coding)) + " data does not decode: " + outcome->error, "jp2c",
                 object.dataBoxOffset);
            return;
        }
        if (outcome->width != object.width || outcome->height != object.height)
            Note(document_, page, layout, index,
                 "data decodes to " + std::to_string(outcome->width) + " x " + std::to_string(outcome->height) +
                     ", the image header declares " + std::to_string(object.width) + " x " +
                     std::to_string(object.height),
                 "jp2c", object.dataBoxOffset);
    }

private:
    // Null once the pixel budget is spent (said once).
    const DecodeOutcome* Decoded(const Page& page, int layout, int index, const jpm::structure::Object& object) {
        const DecodeKey key{object.dataOffset, object.dataLength, object.width, object.height, object.components,
                            object.bitsPerComponent, object.compressionType, object.isSigned};
        // Looked up before the budget, so a repeated object costs nothing and still gets its
        // answer once the budget is spent.
        if (const auto known = outcomes_.find(key); known != outcomes_.end()) return &known->second;
        // Widened before multiplying: 70000 x 70000 is 4,900,000,000, more than 32 bits hold.
        const uint64_t pixels = uint64_t{object.width} * object.height;
        // The right side is what remains, clamped so that the unsigned subtraction cannot wrap.
        // With a budget of 100 and 60 spent, 40 pixels still fit and 41 do not.
        if (pixels > limits_.maxCheckedPixels - std::min(spent_, limits_.maxCheckedPixels)) {
            if (!budgetNoted_)
                Note(document_, page, layout, index,
                     "objects from here on are not decoded: the check's budget of " +
                         std::to_string(limits_.maxCheckedPixels) + " pixels is spent",
                     "jp2c", object.dataBoxOffset, true);
            budgetNoted_ = true;
            return nullptr;
        }
        // Charged before decoding, so data that fails to decode uses up budget too.
        spent_ += pixels;
        const DecodedImage image = Decode(file_, object);
        // Map nodes do not move, so the returned pointer stays good when later outcomes are added.
        return &outcomes_.emplace(key, DecodeOutcome{image.ok(), image.error, image.width, image.height})
                    .first->second;
    }

    std::span<const uint8_t> file_;
    Document& document_;
    const Limits& limits_;
    std::map<DecodeKey, DecodeOutcome> outcomes_;
    uint64_t spent_ = 0;
    bool budgetNoted_ = false;
};

// Tests the top left corner alone: on a page 100 wide, x = 99 is inside and x = 100 is outside.
void CheckPlacement(Document& document, const Page& page, int layout, const LayoutObject& object) {
    if (object.thumbnail) return;
    if (object.x >= page.width || object.y >= page.height)
        Note(document, page, layout, -1, "layout object placed outside its page", "lhdr", object.boxOffset, true);
}

}  // namespace

Document Check(std::span<const uint8_t> file, const Limits& limits) {
    Document document = Read(file, limits);
    detail::ReopenProblems(document);
    Checker checker(file, document, limits);
    // A page box listed again holds the objects already checked.
    std::set<const void*> checked;
    for (const Page& page : document.pages) {
        // Compares the address of the first layout object, so a page is skipped when it shares its
        // storage with one already checked. An empty page has no such address and stays out of the
        // set.
        if (!page.layoutObjects.empty() && !checked.insert(page.layoutObjects.begin()).second) continue;
        for (size_t l = 0; l < page.layoutObjects.size(); ++l) {
            const LayoutObject& layout = page.layoutObjects[l];
            CheckPlacement(document, page, int(l), layout);
            for (size_t o = 0; o < layout.objects.size(); ++o)
                checker.Object(page, int(l), int(o), layout.objects[o]);
        }
    }
    detail::CloseProblems(document);
    return document;
}

}  // namespace jpm::structure
