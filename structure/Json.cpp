// SPDX-License-Identifier: MIT
#include "structure/Json.h"

namespace jpm::structure {
namespace {

// Turns the document model into JSON. A page's overload calls the one for layout objects, which
// calls the one for objects, while problems and metadata boxes stand alone and point back by page
// number and index. Values that mark absence in the model, such as -1 for an index or 0 for a
// page, become null, so that a reader of the JSON need not know them.
Json OrNull(int value) { return value < 0 ? Json(nullptr) : Json(value); }

// Position has a meaning in style 0 alone: index 0 is the mask and what follows is the image.
const char* RoleOf(size_t index, uint8_t style) {
    if (style != 0) return "object";
    return index == 0 ? "mask" : "image";
}

}  // namespace

// The index and style come from the caller, since the object itself records neither its place nor
// the style of its layout object.
Json ToJson(const Object& object, size_t index, uint8_t style) {
    Json json{{"index", index},
              {"role", RoleOf(index, style)},
              {"coding", CodingName(object.coding)},
              {"compression_type", object.compressionType},
              {"width", object.width},
              {"height", object.height},
              {"components", object.components},
              {"bits_per_component", object.bitsPerComponent},
              {"colour_space", object.colourSpace ? Json(*object.colourSpace) : Json(nullptr)}};
    // Ratios are written as pairs, numerator first and not reduced, so 200/100 or a zero term
    // shows as it was stored.
    if (object.scale)
        json["scale"] = {{"horizontal", {object.scale->horizontalNumerator, object.scale->horizontalDenominator}},
                         {"vertical", {object.scale->verticalNumerator, object.scale->verticalDenominator}}};
    else
        json["scale"] = nullptr;
    json["trim"] = {{"x", object.horizontalOffset}, {"y", object.verticalOffset}};
    json["offset"] = object.boxOffset;
    // Null instead of 0, which could be taken for a real offset.
    json["data_offset"] = object.hasData ? Json(object.dataOffset) : Json(nullptr);
    json["data_length"] = object.hasData ? Json(object.dataLength) : Json(nullptr);
    return json;
}

// The index is the position within the page; the id is the number read from the layout header and
// need not match it.
Json ToJson(const LayoutObject& layout, size_t index) {
    Json objects = Json::array();
    for (size_t o = 0; o < layout.objects.size(); ++o) objects.push_back(ToJson(layout.objects[o], o, layout.style));
    return Json{{"index", index},        {"id", layout.id},         {"style", layout.style},
                {"x", layout.x},         {"y", layout.y},           {"width", layout.width},
                {"height", layout.height}, {"thumbnail", layout.thumbnail}, {"offset", layout.boxOffset},
                {"objects", objects}};
}

Json ToJson(const Page& page) {
    Json layouts = Json::array();
    for (size_t l = 0; l < page.layoutObjects.size(); ++l) layouts.push_back(ToJson(page.layoutObjects[l], l));
    // Colour 2 gives black and any other value white.
    return Json{{"number", page.number},
                {"width", page.width},
                {"height", page.height},
                {"x_resolution", page.xResolution},
                {"y_resolution", page.yResolution},
                {"resolution_source", page.resolutionSource},
                {"background", page.colour == 2 ? "black" : "white"},
                {"type", page.type},
                {"offset", page.boxOffset},
                {"length", page.boxLength},
                {"layout_objects", layouts}};
}

// Pages are numbered from 1, which leaves 0 free to say that the problem belongs to no page.
Json ToJson(const Problem& problem) {
    return Json{{"message", problem.message},
                {"page", problem.page == 0 ? Json(nullptr) : Json(problem.page)},
                {"layout_object", OrNull(problem.layoutObject)},
                {"object", OrNull(problem.object)},
                {"box", problem.boxType},
                {"offset", problem.offset},
                {"severity", problem.warning ? "warning" : "error"}};
}

Json ToJson(const MetadataBox& box) {
    // The box type for XML is "xml " with a trailing space, written here without it. Whatever is
    // not "uuid" is written as xml.
    const bool uuid = box.type == "uuid";
    return Json{{"type", uuid ? "uuid" : "xml"},
                {"uuid", uuid ? Json(box.uuid) : Json(nullptr)},
                {"page", box.page == 0 ? Json(nullptr) : Json(box.page)},
                {"layout_object", OrNull(box.layoutObject)},
                {"object", OrNull(box.object)},
                {"offset", box.offset},
                {"data_offset", box.contentOffset},
                {"data_length", box.contentLength}};
}

}  // namespace jpm::structure
