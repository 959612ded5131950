// SPDX-License-Identifier: MIT
#include "ParallelDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "DeflateJoin.h"

namespace cli {
namespace {

constexpr size_t kChunkBytes = size_t{256} << 10;

struct CompressorEnd {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The bytes deflated for some input: the input itself, or its rows prepared.
std::vector<uint8_t> Prepared(std::vector<uint8_t> input, const DeflateRows& rows) {
    if (rows.inputBytes == 0) return input;
    const size_t count = input.size() / rows.inputBytes;
    std::vector<uint8_t> out(count * rows.outputBytes);
    for (size_t k = 0; k < count; ++k)
        rows.prepare(input.data() + k * rows.inputBytes, out.data() + k * rows.outputBytes);
    return out;
}

struct ChunkJob {
    std::vector<uint8_t> input;
    const DeflateRows* rows;
    int level;
    bool last;
};

// A raw deflate of one chunk by libdeflate, which beats zlib's fast levels
// in both time and size, though it takes no dictionary: each chunk starts
// afresh. Every chunk but the last is left open for the next to follow.
ParallelDeflate::Piece DeflateChunk(ChunkJob job) {
    const std::vector<uint8_t> input = Prepared(std::move(job.input), *job.rows);
    const std::unique_ptr<libdeflate_compressor, CompressorEnd> compressor(
        libdeflate_alloc_compressor(job.level));
    if (!compressor) throw std::runtime_error("deflate: out of memory");
    ParallelDeflate::Piece piece;
    piece.inputBytes = input.size();
    piece.adler = libdeflate_adler32(1, input.data(), input.size());
    piece.bytes.resize(libdeflate_deflate_compress_bound(compressor.get(), input.size()));
    const size_t used = libdeflate_deflate_compress(compressor.get(), input.data(), input.size(),
                                                    piece.bytes.data(), piece.bytes.size());
    if (used == 0) throw std::runtime_error("deflate failed");
    piece.bytes.resize(used);
    if (!job.last) LeaveOpen(piece.bytes, input.size());
    return piece;
}

// The two-byte zlib header: deflate with a 32 KiB window, the level hint,
// and the check bits that make it a multiple of 31.
std::vector<uint8_t> ZlibHeader(int level) {
    const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (hint << 6);
    // At level 2 the hint is 1: 0x7840 is 30784, which leaves 1 when divided by 31, so 30 is added
    // to give 0x785E.
    header += 31 - header % 31;
    return {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
}

// Rows are never split between chunks; a chunk holds at least one.
size_t ChunkBytesFor(const DeflateRows& rows) {
    if (rows.inputBytes == 0) return kChunkBytes;
    return std::max<size_t>(1, kChunkBytes / rows.inputBytes) * rows.inputBytes;
}

}  // namespace

ParallelDeflate::ParallelDeflate(int level, Sink sink, size_t threads, DeflateRows rows,
                                 uint64_t expectedBytes)
    : level_(level), sink_(std::move(sink)), rows_(std::move(rows)), chunkBytes_(ChunkBytesFor(rows_)),
      mostInFlight_(ThreadsForInput(threads, chunkBytes_, expectedBytes) + 1), threads_(mostInFlight_ - 1) {
    chunk_.reserve(chunkBytes_);
}

ParallelDeflate::~ParallelDeflate() {
    // Unlike get, wait does not rethrow a failed chunk's exception, which must not leave a
    // destructor.
    for (auto& piece : inFlight_) piece.wait();
}

void ParallelDeflate::Write(std::span<const uint8_t> bytes) {
    if (rows_.inputBytes != 0 && bytes.size() % rows_.inputBytes != 0)
        throw std::logic_error("deflate: input is not whole rows");
    while (!bytes.empty()) {
        const size_t take = std::min(bytes.size(), chunkBytes_ - chunk_.size());
        chunk_.insert(chunk_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (chunk_.size() == chunkBytes_) Dispatch(false);
    }
}

void ParallelDeflate::Finish() {
    // Runs even when chunk_ is empty, as after input that filled its last chunk exactly: the
    // stream still needs a final block.
    Dispatch(true);
    while (!inFlight_.empty()) {
        Piece piece = TakeOldest();
        Emit(std::move(piece));
    }
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                                static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    sink_(trailer);
}

void ParallelDeflate::Dispatch(bool last) {
    auto job = std::make_shared<ChunkJob>(ChunkJob{std::move(chunk_), &rows_, level_, last});
    chunk_ = {};
    chunk_.reserve(chunkBytes_);
    inFlight_.push_back(threads_.Run<Piece>([job] { return DeflateChunk(std::move(*job)); }));
    while (inFlight_.size() >= mostInFlight_) {
        Piece piece = TakeOldest();
        Emit(std::move(piece));
    }
}

// Out of the queue before its result is taken: a chunk that failed leaves
// no spent future for the destructor to wait on.
ParallelDeflate::Piece ParallelDeflate::TakeOldest() {
    auto oldest = std::move(inFlight_.front());
    inFlight_.pop_front();
    return oldest.get();
}

void ParallelDeflate::Emit(Piece piece) {
    if (!started_) {
        started_ = true;
        sink_(ZlibHeader(level_));
    }
    // The length is that of the prepared bytes, since the checksum covers what was deflated and
    // not the raw rows.
    adler_ = static_cast<uint32_t>(adler32_combine(adler_, piece.adler,
                                                   static_cast<z_off_t>(piece.inputBytes)));
    sink_(piece.bytes);
}

}  // namespace cli
