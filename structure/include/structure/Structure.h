// SPDX-License-Identifier: MIT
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

#include <span>

#include "structure/Model.h"

namespace jpm::structure {

Document Read(std::span<const uint8_t> file, const Limits& limits = {});

// The coded data of an object, empty when it has none inside the file.
std::span<const uint8_t> DataOf(std::span<const uint8_t> file, const Object& object);

}  // namespace jpm::structure
