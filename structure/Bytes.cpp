// SPDX-License-Identifier: MIT
// The reader's entry points on plain byte ranges, for C++17 callers.
#include "structure/Decode.h"
#include "structure/Structure.h"

namespace jpm::structure {
namespace {

std::span<const uint8_t> Span(Bytes bytes) { return {bytes.data, bytes.size}; }

}  // namespace

Document Read(Bytes file, const Limits& limits) { return Read(Span(file), limits); }

Bytes DataOf(Bytes file, const Object& object) {
    const auto data = DataOf(Span(file), object);
    return {data.data(), data.size()};
}

DecodedImage Decode(Bytes file, const Object& object) { return Decode(Span(file), object); }

CodedHeader ReadCodedHeader(Coding coding, Bytes data) { return ReadCodedHeader(coding, Span(data)); }

}  // namespace jpm::structure
