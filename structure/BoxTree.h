// SPDX-License-Identifier: MIT
// The box tree of a whole file: every box, its extent and nesting, and the
// problems met while laying it out.
#pragma once

#include <map>
#include <span>
#include <vector>

#include "structure/Structure.h"

namespace jpm::structure::detail {

struct BoxTree {
    std::span<const uint8_t> file;
    std::vector<BoxRecord>* boxes = nullptr;
    std::vector<std::vector<int>> children;  // per box
    std::vector<int> topLevel;
    std::map<uint64_t, int> byOffset;        // header offset to the outermost box there
    std::span<const uint8_t> Content(int box) const;
};

// Lays out every box; superboxes of the format are walked into.
void BuildTree(BoxTree& tree, const Limits& limits, Document& document);

// Big-endian fields of box content; a field past the end reads as 0.
uint64_t Big(std::span<const uint8_t> bytes, size_t at, int size);

}  // namespace jpm::structure::detail
