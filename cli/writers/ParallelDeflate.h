// One zlib stream deflated on all cores: the input is cut into chunks, each
// chunk is deflated on a thread of its own with the 32 KiB before it as its
// dictionary and ends on a byte boundary (sync flush), and the pieces are
// joined in order, so the stream is what one deflate would give, less a few
// bytes per chunk. For PNG's image data; a TIFF Deflate strip is one such
// stream, so a writer of strips can hand each strip to one of these.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <span>
#include <vector>

namespace cli {

class ParallelDeflate {
public:
    // Receives the stream's bytes in order, from the thread that calls
    // Write or Finish. It may throw; the exception leaves that call.
    using Sink = std::function<void(std::span<const uint8_t>)>;

    // level and strategy as zlib's deflateInit2 takes them; `threads`
    // chunks deflate at once, 0 one per core.
    ParallelDeflate(int level, int strategy, Sink sink, size_t threads = 0);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    void Write(std::span<const uint8_t> bytes);
    // Deflates what is left and ends the stream (checksum included).
    void Finish();

    struct Piece {
        std::vector<uint8_t> bytes;
        uint32_t adler = 1;
        size_t inputBytes = 0;
    };

private:
    void Dispatch(bool last);
    void Emit(Piece piece);

    int level_;
    int strategy_;
    Sink sink_;
    size_t mostInFlight_;  // one chunk per core deflating, one more being filled
    std::vector<uint8_t> chunk_;
    std::vector<uint8_t> dictionary_;  // the last 32 KiB before chunk_
    std::deque<std::future<Piece>> inFlight_;
    uint32_t adler_ = 1;
    bool started_ = false;
};

}  // namespace cli
