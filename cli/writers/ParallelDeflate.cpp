#include "ParallelDeflate.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace cli {
namespace {

constexpr size_t kChunkBytes = size_t{128} << 10;
constexpr size_t kWindowBytes = size_t{32} << 10;

size_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

struct StreamEnd {
    void operator()(z_stream* stream) const { deflateEnd(stream); }
};

// A raw deflate of one chunk: a sync flush leaves it on a byte boundary for
// the next chunk to follow; the last chunk ends the stream.
ParallelDeflate::Piece DeflateChunk(std::vector<uint8_t> input, std::vector<uint8_t> dictionary,
                                    int level, int strategy, bool last) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        throw std::runtime_error("deflate: out of memory");
    std::unique_ptr<z_stream, StreamEnd> end(&stream);
    if (!dictionary.empty())
        deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
    ParallelDeflate::Piece piece;
    piece.inputBytes = input.size();
    piece.adler = static_cast<uint32_t>(adler32(1, input.data(), static_cast<uInt>(input.size())));
    piece.bytes.resize(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(input.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t used = 0;
    while (true) {
        stream.next_out = piece.bytes.data() + used;
        stream.avail_out = static_cast<uInt>(piece.bytes.size() - used);
        const int status = deflate(&stream, flush);
        used = piece.bytes.size() - stream.avail_out;
        if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        if (last ? status == Z_STREAM_END : stream.avail_out != 0) break;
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

}  // namespace

ParallelDeflate::ParallelDeflate(int level, int strategy, Sink sink, size_t threads)
    : level_(level), strategy_(strategy), sink_(std::move(sink)),
      mostInFlight_((threads ? threads : UsableCores()) + 1) {
    chunk_.reserve(kChunkBytes);
}

ParallelDeflate::~ParallelDeflate() {
    for (auto& piece : inFlight_) piece.wait();
}

void ParallelDeflate::Write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const size_t take = std::min(bytes.size(), kChunkBytes - chunk_.size());
        chunk_.insert(chunk_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (chunk_.size() == kChunkBytes) Dispatch(false);
    }
}

void ParallelDeflate::Finish() {
    Dispatch(true);
    while (!inFlight_.empty()) {
        Piece piece = inFlight_.front().get();
        inFlight_.pop_front();
        Emit(std::move(piece));
    }
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                                static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    sink_(trailer);
}

void ParallelDeflate::Dispatch(bool last) {
    std::vector<uint8_t> next_dictionary(
        chunk_.end() - static_cast<ptrdiff_t>(std::min(chunk_.size(), kWindowBytes)), chunk_.end());
    std::vector<uint8_t> input;
    input.swap(chunk_);
    chunk_.reserve(kChunkBytes);
    inFlight_.push_back(std::async(std::launch::async, DeflateChunk, std::move(input),
                                   std::move(dictionary_), level_, strategy_, last));
    dictionary_ = std::move(next_dictionary);
    while (inFlight_.size() >= mostInFlight_) {
        Piece piece = inFlight_.front().get();
        inFlight_.pop_front();
        Emit(std::move(piece));
    }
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
