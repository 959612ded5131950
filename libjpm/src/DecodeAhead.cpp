// SPDX-License-Identifier: MIT
// The objects a page draws first, described as the filter will ask for their
// decodes, so the toolkit can start them while the page is composed.
#include <algorithm>
#include <new>
#include <span>
#include <vector>

#include "Handle.h"
#include "HostFormats.h"
#include "structure/Structure.h"

namespace libjpm {
namespace {

// Reading the whole box tree of a larger input to start a few decodes early
// costs more than it saves.
constexpr uint64_t kMostBytesRead = uint64_t{64} << 20;
// The toolkit starts at most this many.
constexpr size_t kMostAhead = 3;

constexpr uint8_t kUncompressed = 0;

// The objects each layout object of the page draws, in order: not a
// thumbnail first, nothing of a style beyond 3, a mask and its image for
// style 0, one object otherwise.
std::vector<std::span<const jpm::structure::Object>> DrawnObjects(const jpm::structure::Page& model) {
    std::vector<std::span<const jpm::structure::Object>> drawn;
    for (size_t index = 0; index < model.layoutObjects.size(); ++index) {
        const jpm::structure::LayoutObject& layout = model.layoutObjects[index];
        if ((index == 0 && layout.thumbnail) || layout.style > 3 || layout.objects.empty()) continue;
        drawn.emplace_back(layout.objects.data(), std::min<size_t>(layout.style == 0 ? 2 : 1, layout.objects.size()));
    }
    return drawn;
}

// The lengths of the drawn objects' data: data of a length no other drawn
// object has is drawn once.
std::vector<uint64_t> DrawnLengths(std::span<const std::span<const jpm::structure::Object>> drawn) {
    std::vector<uint64_t> lengths;
    for (const auto objects : drawn)
        for (const jpm::structure::Object& object : objects)
            if (object.hasData) lengths.push_back(object.dataLength);
    return lengths;
}

void Add(jpm_document& document, const jpm::structure::Object& object, bool leaveJpeg2000,
         const std::vector<uint64_t>& drawnLengths, std::vector<toolkit::AheadDecode>& decodes) {
    if (!object.hasData || !object.hasImageHeader || object.compressionType == kUncompressed) return;
    if (leaveJpeg2000 && object.coding == jpm::structure::Coding::Jpeg2000) return;
    toolkit::AheadDecode decode;
    decode.format = host::FormatOfCompression(object.compressionType);
    decode.width = object.width;
    decode.height = object.height;
    // The depth byte as stored, plus one: its sign bit included.
    decode.bitsPerPixel = object.bitsPerComponent + (object.isSigned ? 128u : 0u);
    decode.drawnOnce = std::count(drawnLengths.begin(), drawnLengths.end(), object.dataLength) == 1;
    if (!ReadObjectData(document, object, kMostBytesRead, decode.data)) return;
    decodes.push_back(std::move(decode));
}

}  // namespace

std::vector<toolkit::AheadDecode> DecodesAheadFor(jpm_document& document, uint32_t page, bool leaveJpeg2000) {
    std::vector<toolkit::AheadDecode> decodes;
    // Only a way to be faster: short of memory, the page renders without it.
    try {
        const jpm::structure::Page* model = ModelPage(document, page, kMostBytesRead);
        if (!model) return decodes;
        const auto drawn = DrawnObjects(*model);
        const std::vector<uint64_t> drawnLengths = DrawnLengths(drawn);
        for (size_t index = 0; index < drawn.size() && decodes.size() < kMostAhead; ++index)
            for (const jpm::structure::Object& object : drawn[index])
                Add(document, object, leaveJpeg2000, drawnLengths, decodes);
    } catch (const std::bad_alloc&) {
        decodes.clear();
    }
    return decodes;
}

}  // namespace libjpm
