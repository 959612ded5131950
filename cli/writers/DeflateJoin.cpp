// SPDX-License-Identifier: MIT
#include "DeflateJoin.h"

#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace cli {
namespace {

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Where a block's header, and so its final-block flag, begins.
struct HeaderBit {
    size_t byte = 0;
    uint8_t mask = 1;
};

// zlib's data_type after a Z_BLOCK stop: bits 0-2 the unused bits of the
// last input byte taken, bit 6 set when the block just decoded was the
// final one, bit 7 set at a block's end.
HeaderBit NextHeader(const z_stream& stream, const uint8_t* begin) {
    const auto unused = static_cast<unsigned>(stream.data_type & 7);
    const auto used = static_cast<size_t>(stream.next_in - begin);
    if (unused == 0) return {used, 1};
    return {used - 1, static_cast<uint8_t>(0x100u >> unused)};
}

}  // namespace

void LeaveOpen(std::vector<uint8_t>& stream, size_t inputBytes) {
    z_stream inflater{};
    if (inflateInit2(&inflater, -15) != Z_OK) throw std::runtime_error("deflate: out of memory");
    const std::unique_ptr<z_stream, InflateEnd> end(&inflater);
    std::vector<uint8_t> scratch(size_t{1} << 16);
    inflater.next_in = stream.data();
    inflater.avail_in = static_cast<uInt>(stream.size());
    HeaderBit last;
    unsigned unusedAtEnd = 0;  // zero bits after the final block's end-of-block code
    int status = Z_OK;
    while (status == Z_OK) {
        inflater.next_out = scratch.data();
        inflater.avail_out = static_cast<uInt>(scratch.size());
        status = inflate(&inflater, Z_BLOCK);
        if (status != Z_OK || (inflater.data_type & 128) == 0) continue;
        if ((inflater.data_type & 64) == 0) last = NextHeader(inflater, stream.data());
        else unusedAtEnd = static_cast<unsigned>(inflater.data_type & 7);
    }
    if (status != Z_STREAM_END || inflater.avail_in != 0 || inflater.total_out != inputBytes)
        throw std::runtime_error("deflate: a chunk's stream does not hold its input");
    stream[last.byte] &= static_cast<uint8_t>(~last.mask);
    // The unused bits after the end-of-block code are zero: with three of
    // them they are the stored block's header, else the next byte holds it.
    if (unusedAtEnd < 3) stream.push_back(0);
    stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
}

}  // namespace cli
