// SPDX-License-Identifier: MIT
// The document model as JSON, for `jpm check --json`, the extract manifest
// and `info --objects`. Keys:
//   page:   "number", "width", "height", "x_resolution", "y_resolution" (dpi),
//           "resolution_source" ("display", "capture", "default"),
//           "background" ("white", "black"), "type", "offset", "length",
//           "layout_objects" (array)
//   layout: "index", "id", "style", "x", "y", "width", "height",
//           "thumbnail" (bool), "offset", "objects" (array)
//   object: "index", "role" ("mask", "image", "object"), "coding",
//           "compression_type", "width", "height", "components",
//           "bits_per_component", "colour_space" (number or null),
//           "scale" ({"horizontal": [n, d], "vertical": [n, d]} or null),
//           "trim" ({"x", "y"}), "offset" (of "objc"),
//           "data_offset", "data_length" (the coded data; null without it)
//   problem: "message", "page", "layout_object", "object" (null when not
//           about one), "box", "offset", "severity" ("error", "warning")
#pragma once

#include <nlohmann/json.hpp>

#include "structure/Structure.h"

namespace jpm::structure {

using Json = nlohmann::ordered_json;

Json ToJson(const Object& object, size_t index, uint8_t style);
Json ToJson(const LayoutObject& layout, size_t index);
Json ToJson(const Page& page);
Json ToJson(const Problem& problem);
Json ToJson(const MetadataBox& box);

}  // namespace jpm::structure
