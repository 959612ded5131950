// SPDX-License-Identifier: MIT
#include "ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace cli {
namespace {

constexpr size_t kChunkBytes = size_t{256} << 10;
constexpr size_t kWindowBytes = size_t{32} << 10;

struct StreamEnd {
    void operator()(z_stream* stream) const { deflateEnd(stream); }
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
    std::vector<uint8_t> dictionary;  // input before this chunk, not prepared yet
    const DeflateRows* rows;
    int level;
    int strategy;
    bool last;
};

// A raw deflate of one chunk: a sync flush leaves it on a byte boundary for
// the next chunk to follow; the last chunk ends the stream.
ParallelDeflate::Piece DeflateChunk(ChunkJob job) {
    const std::vector<uint8_t> input = Prepared(std::move(job.input), *job.rows);
    std::vector<uint8_t> dictionary = Prepared(std::move(job.dictionary), *job.rows);
    const size_t window = std::min(dictionary.size(), kWindowBytes);
    z_stream stream{};
    if (deflateInit2(&stream, job.level, Z_DEFLATED, -15, 8, job.strategy) != Z_OK)
        throw std::runtime_error("deflate: out of memory");
    std::unique_ptr<z_stream, StreamEnd> end(&stream);
    if (window != 0)
        deflateSetDictionary(&stream, dictionary.data() + dictionary.size() - window,
                             static_cast<uInt>(window));
    ParallelDeflate::Piece piece;
    piece.inputBytes = input.size();
    piece.adler = static_cast<uint32_t>(adler32(1, input.data(), static_cast<uInt>(input.size())));
    piece.bytes.resize(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t used = 0;
    while (true) {
        stream.next_out = piece.bytes.data() + used;
        stream.avail_out = static_cast<uInt>(piece.bytes.size() - used);
        const int status = deflate(&stream, flush);
        used = piece.bytes.size() - stream.avail_out;
        if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        if (job.last ? status == Z_STREAM_END : stream.avail_out != 0) break;
        piece.bytes.resize(piece.bytes.size() * 2);
    }
    piece.bytes.resize(used);
    return piece;
}

// The two-byte zlib header: deflate with a 32 KiB window, the level hint,
// and the check bits that make it a multiple of 31.
std::vector<uint8_t> ZlibHeader(int level) {
    const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (hint << 6);
    header += 31 - header % 31;
    return {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
}

// Rows are never split between chunks; a chunk holds at least one.
size_t ChunkBytesFor(const DeflateRows& rows) {
    if (rows.inputBytes == 0) return kChunkBytes;
    return std::max<size_t>(1, kChunkBytes / rows.inputBytes) * rows.inputBytes;
}

size_t DictionaryBytesFor(const DeflateRows& rows) {
    if (rows.inputBytes == 0) return kWindowBytes;
    const size_t count = (kWindowBytes + rows.outputBytes - 1) / std::max<size_t>(rows.outputBytes, 1);
    return count * rows.inputBytes;
}

}  // namespace

ParallelDeflate::ParallelDeflate(int level, int strategy, Sink sink, size_t threads, DeflateRows rows,
                                 uint64_t expectedBytes)
    : level_(level), strategy_(strategy), sink_(std::move(sink)), rows_(std::move(rows)),
      chunkBytes_(ChunkBytesFor(rows_)), dictionaryBytes_(DictionaryBytesFor(rows_)),
      mostInFlight_(ThreadsForInput(threads, chunkBytes_, expectedBytes) + 1), threads_(mostInFlight_ - 1) {
    chunk_.reserve(chunkBytes_);
}

ParallelDeflate::~ParallelDeflate() {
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
    std::vector<uint8_t> nextDictionary(
        chunk_.end() - static_cast<ptrdiff_t>(std::min(chunk_.size(), dictionaryBytes_)), chunk_.end());
    auto job = std::make_shared<ChunkJob>(
        ChunkJob{std::move(chunk_), std::move(dictionary_), &rows_, level_, strategy_, last});
    chunk_ = {};
    chunk_.reserve(chunkBytes_);
    inFlight_.push_back(threads_.Run<Piece>([job] { return DeflateChunk(std::move(*job)); }));
    dictionary_ = std::move(nextDictionary);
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
    adler_ = static_cast<uint32_t>(adler32_combine(adler_, piece.adler,
                                                   static_cast<z_off_t>(piece.inputBytes)));
    sink_(piece.bytes);
}

}  // namespace cli
