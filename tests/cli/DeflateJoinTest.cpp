// SPDX-License-Identifier: MIT
// Streams of a whole-buffer compressor, each ending in a final block, joined
// into one: zlib must inflate the joined stream to the inputs in order.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "writers/DeflateJoin.h"

namespace {

// Tests cli::LeaveOpen, which changes a finished raw deflate stream so that another can follow it.
// Input() makes repeatable chunks, RawDeflate() compresses each one on its own with libdeflate,
// and LeaveOpen treats the streams before the last, which keeps its final block. zlib then
// inflates the joined bytes through Inflate(), an independent judge of the result. The second test
// hands LeaveOpen streams that do not match the stated input size and expects it to throw.
struct CompressorEnd {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The buffer starts at libdeflate's worst-case bound for the input and is then cut to the size the
// compressor returns.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& input, int level) {
    const std::unique_ptr<libdeflate_compressor, CompressorEnd> compressor(libdeflate_alloc_compressor(level));
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor.get(), input.size()));
    out.resize(libdeflate_deflate_compress(compressor.get(), input.data(), input.size(), out.data(), out.size()));
    return out;
}

// Inflates a raw stream that must end exactly at its final block.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stream, size_t expected) {
    z_stream inflater{};
    // Negative window bits make zlib expect raw deflate data, without header or checksum, and 15
    // allows the full 32 KiB window.
    if (inflateInit2(&inflater, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    // The 64 spare bytes let a stream that yields too much show its surplus, so the comparison
    // with the input fails on content.
    std::vector<uint8_t> out(expected + 64);
    inflater.next_in = const_cast<Bytef*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = out.data();
    inflater.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&inflater, Z_FINISH);
    // Unread input counts as failure too: a final block left in the middle of a joined stream ends
    // inflation there, with later chunks still waiting.
    const bool whole = status == Z_STREAM_END && inflater.avail_in == 0;
    out.resize(inflater.total_out);
    // The state is released before the throw, so both ways out free it.
    inflateEnd(&inflater);
    if (!whole) throw std::runtime_error("not one whole stream");
    return out;
}

// Text-like bytes, so the compressor makes Huffman blocks that end anywhere
// in a byte; noise, which it stores; and a run of one byte.
std::vector<uint8_t> Input(const std::string& kind, size_t bytes, unsigned seed) {
    // The same seed gives the same bytes on each run. Text spans 'a' to 'h': up to 5 from the
    // generator plus 0 to 2, a shift that changes after each 97 bytes.
    std::mt19937 random(seed);
    std::vector<uint8_t> input(bytes);
    for (size_t k = 0; k < bytes; ++k) {
        if (kind == "noise") input[k] = static_cast<uint8_t>(random());
        else if (kind == "run") input[k] = 7;
        else input[k] = static_cast<uint8_t>('a' + random() % 6 + (k / 97) % 3);
    }
    return input;
}

struct JoinCase {
    std::string kind;
    int level;
    size_t chunkBytes;
    size_t chunks;
};

TEST(DeflateJoin, JoinedChunksInflateToTheirInputsInOrder) {
    // The list spans level 0, which stores its input, up to libdeflate's highest, 12, and ends
    // with seventeen one-byte chunks whose streams are only a few bytes long.
    const std::vector<JoinCase> cases = {
        {"text", 0, 1000, 3},   {"text", 1, 70000, 4},   {"text", 2, 262144, 3}, {"text", 6, 5000, 9},
        {"text", 12, 33333, 3}, {"noise", 2, 100000, 3}, {"run", 2, 300000, 2},  {"text", 2, 1, 17},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.kind + " level " + std::to_string(c.level) + ", chunks of " + std::to_string(c.chunkBytes));
        std::vector<uint8_t> whole, joined;
        for (size_t k = 0; k < c.chunks; ++k) {
            // A seed of its own for each chunk makes text and noise chunks differ, so a swapped
            // order would show.
            const std::vector<uint8_t> chunk = Input(c.kind, c.chunkBytes, static_cast<unsigned>(k + 1));
            std::vector<uint8_t> stream = RawDeflate(chunk, c.level);
            // LeaveOpen is given the uncompressed size and must run before the stream is appended.
            // The last chunk is left alone, as the joined stream still needs one final block.
            if (k + 1 < c.chunks) cli::LeaveOpen(stream, chunk.size());
            whole.insert(whole.end(), chunk.begin(), chunk.end());
            joined.insert(joined.end(), stream.begin(), stream.end());
        }
        EXPECT_EQ(Inflate(joined, whole.size()), whole);
    }
}

TEST(DeflateJoin, AStreamThatDoesNotHoldItsInputIsRefused) {
    const std::vector<uint8_t> input = Input("text", 50000, 3);
    const std::vector<uint8_t> stream = RawDeflate(input, 2);
    // LeaveOpen works on the vector it is given, so each case below starts from its own copy of
    // the good stream.
    std::vector<uint8_t> copy = stream;
    EXPECT_THROW(cli::LeaveOpen(copy, input.size() + 1), std::runtime_error);
    // Half the stream breaks off before its final block has ended.
    std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(stream.size() / 2));
    EXPECT_THROW(cli::LeaveOpen(cut, input.size()), std::runtime_error);
    std::vector<uint8_t> longer = stream;
    // One byte after the final block means the stream does not end where its data does.
    longer.push_back(0);
    EXPECT_THROW(cli::LeaveOpen(longer, input.size()), std::runtime_error);
}

}  // namespace
