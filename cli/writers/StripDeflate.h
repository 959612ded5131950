// SPDX-License-Identifier: MIT
// TIFF Deflate strips compressed on all cores. Each strip is a zlib stream
// of its own, so strips are deflated side by side, a batch of them to a
// thread, and handed back in order for the writer to store as they are.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <span>
#include <vector>

#include "TaskThreads.h"

namespace cli {

class StripDeflate {
public:
    // Receives each strip's stream, strips in order, on the thread that
    // calls Add or Finish. It may throw; the exception leaves that call.
    using Sink = std::function<void(uint32_t strip, std::span<const uint8_t>)>;

    // level 1 (fastest) to 9 (smallest), as zlib counts; stripBytes the size of every
    // strip but the last. At most `threads` batches deflate at once (0: one
    // per core), and no more than `expectedBytes` of image (0: not known) fill.
    // `predictedRowBytes`, when not 0: the image is rows of that many 8-bit
    // samples, `samplesPerPixel` to a pixel, stored with the horizontal
    // predictor (each sample less the one a pixel before), taken on the
    // deflating threads.
    StripDeflate(int level, size_t stripBytes, Sink sink, size_t threads = 0,
                 uint64_t expectedBytes = 0, size_t predictedRowBytes = 0, size_t samplesPerPixel = 1);
    ~StripDeflate();
    StripDeflate(const StripDeflate&) = delete;
    StripDeflate& operator=(const StripDeflate&) = delete;

    // Appends bytes of the image; strips are cut every stripBytes.
    void Write(std::span<const uint8_t> bytes);
    // Deflates what is left as the last (shorter) strip and hands every
    // remaining strip over.
    void Finish();

private:
    using Streams = std::vector<std::vector<uint8_t>>;
    void Dispatch();
    Streams TakeOldest();
    void Emit(Streams streams);

    int level_;
    size_t stripBytes_;
    size_t batchBytes_;    // whole strips deflated by one thread
    size_t mostInFlight_;  // one batch per core deflating, one more being filled
    size_t predictedRowBytes_;
    size_t samplesPerPixel_;
    Sink sink_;
    std::vector<uint8_t> batch_;
    std::deque<std::future<Streams>> inFlight_;
    uint32_t nextStrip_ = 0;
    TaskThreads threads_;  // last: joined before the rest goes
};

}  // namespace cli
