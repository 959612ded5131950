// SPDX-License-Identifier: MIT
// The toolkit's one pool of worker threads, shared by every operation and by
// every thread that calls into the toolkit: resize, combine and the JPEG 2000
// sample conversion split their rows into bands on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace toolkit::detail {

// Runs body(0) .. body(bands - 1), spread over the pool's threads and the
// calling thread, and returns when all have returned. body must not throw.
void ForEachBand(int32_t bands, const std::function<void(int32_t)>& body);

// Bands started on the pool's threads, the caller going on meanwhile.
class StartedBands {
public:
    virtual ~StartedBands() = default;
    // Does the bands no thread has taken yet and returns when all are done.
    virtual void Wait() = 0;
};
// Starts body(0) .. body(bands - 1); the caller must Wait before what body
// uses goes. Null only when there is no memory, with nothing started.
std::unique_ptr<StartedBands> StartBands(int32_t bands, std::function<void(int32_t)> body);

// The rows [first, last) of band `band` of `bands` over `rows` rows.
struct BandRows {
    int32_t first;
    int32_t last;
};
inline BandRows RowsOfBand(int32_t rows, int32_t band, int32_t bands) {
    return {static_cast<int32_t>(int64_t{rows} * band / bands),
            static_cast<int32_t>(int64_t{rows} * (band + 1) / bands)};
}

// Bands worth making for work of this many bytes over this many rows: one
// per usable core at most, none smaller than about minBytes.
int32_t BandsFor(uint64_t bytes, int32_t rows, uint64_t minBytes = uint64_t{1} << 18);

}  // namespace toolkit::detail
