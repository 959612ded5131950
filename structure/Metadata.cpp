// SPDX-License-Identifier: MIT
// The XML and UUID boxes of a read document, each with what holds it: the
// file, a page the collections reach, one of its layout objects or objects.
#include "Metadata.h"

#include <map>

namespace jpm::structure::detail {
namespace {

struct Owner {
    uint32_t page = 0;
    int layoutObject = -1, object = -1;
};

std::map<uint64_t, Owner> OwnersByOffset(const Document& document) {
    std::map<uint64_t, Owner> owners;
    for (const Page& page : document.pages) {
        owners[page.boxOffset] = {page.number, -1, -1};
        for (size_t l = 0; l < page.layoutObjects.size(); ++l) {
            const LayoutObject& layout = page.layoutObjects[l];
            owners[layout.boxOffset] = {page.number, int(l), -1};
            for (size_t o = 0; o < layout.objects.size(); ++o)
                owners[layout.objects[o].boxOffset] = {page.number, int(l), int(o)};
        }
    }
    return owners;
}

std::string Hex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

}  // namespace

void CollectMetadata(std::span<const uint8_t> file, Document& document) {
    const auto owners = OwnersByOffset(document);
    for (const BoxRecord& box : document.boxes) {
        if (box.type != "xml " && box.type != "uuid") continue;
        MetadataBox found{box.type, {}, box.offset, box.length, box.contentOffset, box.ContentLength()};
        if (box.type == "uuid") {
            if (found.contentLength < 16 || box.contentOffset + 16 > file.size()) continue;
            found.uuid = Hex(file.subspan(box.contentOffset, 16));
            found.contentOffset += 16;
            found.contentLength -= 16;
        }
        // The nearest holder among the page, layout object and object boxes.
        for (int parent = box.parent; parent >= 0; parent = document.boxes[size_t(parent)].parent) {
            const auto owner = owners.find(document.boxes[size_t(parent)].offset);
            if (owner == owners.end()) continue;
            found.page = owner->second.page;
            found.layoutObject = owner->second.layoutObject;
            found.object = owner->second.object;
            break;
        }
        document.metadata.push_back(std::move(found));
    }
}

}  // namespace jpm::structure::detail
