// SPDX-License-Identifier: MIT
// One zlib stream deflated on several threads: the input is cut into chunks,
// each chunk is deflated on its own and left open on a byte boundary, and
// the pieces are joined in order into one stream. For PNG's image data,
// whose rows are also filtered on those threads.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <span>
#include <vector>

#include "TaskThreads.h"

namespace cli {

// Input given as rows of `inputBytes`, each turned by `prepare` into the
// `outputBytes` that are deflated, on its own (a row's result depends on
// that row only). Without rows the input is deflated as given.
struct DeflateRows {
    size_t inputBytes = 0;
    size_t outputBytes = 0;
    std::function<void(const uint8_t* row, uint8_t* out)> prepare;
};

class ParallelDeflate {
public:
    // Receives the stream's bytes in order, from the thread that calls
    // Write or Finish. It may throw; the exception leaves that call.
    using Sink = std::function<void(std::span<const uint8_t>)>;

    // level from 0 (stored) to 12, as libdeflate takes it; `threads`
    // chunks deflate at once, 0 one per core. `expectedBytes`, when known,
    // caps the threads at the chunks it fills: input of one chunk deflates
    // on the caller's thread, and a small page starts no threads.
    ParallelDeflate(int level, Sink sink, size_t threads = 0, DeflateRows rows = {},
                    uint64_t expectedBytes = 0);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // With rows, `bytes` holds whole rows.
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
    Piece TakeOldest();
    void Emit(Piece piece);

    int level_;
    Sink sink_;
    DeflateRows rows_;
    size_t chunkBytes_;
    size_t mostInFlight_;     // one chunk per thread deflating, one more being filled
    std::vector<uint8_t> chunk_;
    std::deque<std::future<Piece>> inFlight_;
    uint32_t adler_ = 1;
    bool started_ = false;
    TaskThreads threads_;  // last: joined before the rest goes
};

}  // namespace cli
