// SPDX-License-Identifier: MIT
#include "structure/Check.h"

#include "structure/Decode.h"

namespace jpm::structure {
namespace {

void Note(Document& document, const Page& page, int layout, int object, std::string message,
          std::string type, uint64_t offset, bool warning = false) {
    document.problems.push_back(
        {std::move(message), page.number, layout, object, std::move(type), offset, warning});
}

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

void CheckObject(std::span<const uint8_t> file, Document& document, const Page& page, int layout, int index,
                 const Object& object) {
    if (!object.hasData || !object.hasImageHeader) return;  // already a problem of the structure
    const auto data = DataOf(file, object);
    CheckPrecision(document, page, layout, index, object, ReadCodedHeader(object.coding, data));
    const DecodedImage image = Decode(file, object);
    if (!image.ok()) {
        Note(document, page, layout, index,
             std::string(CodingName(object.coding)) + " data does not decode: " + image.error, "jp2c",
             object.dataBoxOffset);
        return;
    }
    if (image.width != object.width || image.height != object.height)
        Note(document, page, layout, index,
             "data decodes to " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                 ", the image header declares " + std::to_string(object.width) + " x " +
                 std::to_string(object.height),
             "jp2c", object.dataBoxOffset);
}

void CheckPlacement(Document& document, const Page& page, int layout, const LayoutObject& object) {
    if (object.thumbnail) return;
    if (object.x >= page.width || object.y >= page.height)
        Note(document, page, layout, -1, "layout object placed outside its page", "lhdr", object.boxOffset, true);
}

}  // namespace

Document Check(std::span<const uint8_t> file, const Limits& limits) {
    Document document = Read(file, limits);
    for (const Page& page : document.pages) {
        for (size_t l = 0; l < page.layoutObjects.size(); ++l) {
            const LayoutObject& layout = page.layoutObjects[l];
            CheckPlacement(document, page, int(l), layout);
            for (size_t o = 0; o < layout.objects.size(); ++o)
                CheckObject(file, document, page, int(l), int(o), layout.objects[o]);
        }
    }
    return document;
}

}  // namespace jpm::structure
