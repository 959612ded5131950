// SPDX-License-Identifier: MIT
// Watches the decodes of one render on this thread, so a page drawn without
// an object can say which object that was and why. The filter itself
// reports only the status of the page's last combine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostServices.h"

namespace libjpm {

struct DecodeAttempt {
    std::string coding;  // "JPEG 2000", "MMR", ...
    uint32_t width = 0;  // as the object's header declares
    uint32_t height = 0;
    uint32_t bytes = 0;  // of the object's data
    int32_t status = 1;  // the decoder's
    bool failed() const { return status != 1; }
};

// Installed for the duration of a render; renders on other threads have
// their own.
class DecodeWitness {
public:
    // A page of many objects keeps this many; the rest are only counted.
    static constexpr size_t kMostKept = 4096;

    DecodeWitness();
    ~DecodeWitness();
    DecodeWitness(const DecodeWitness&) = delete;
    DecodeWitness& operator=(const DecodeWitness&) = delete;

    // Every decode of the render, in the order the filter asked for them.
    const std::vector<DecodeAttempt>& attempts() const { return attempts_; }
    // Failed decodes beyond the ones kept.
    uint32_t failuresNotKept() const { return failuresNotKept_; }
    bool anyFailed() const;

private:
    friend StatusCode WitnessedDecodeFromMemory(const void*, HostBitmap*, uint32_t, uint32_t, uint32_t,
                                                uint32_t, uint32_t, ImageInfo*);
    friend StatusCode WitnessedSetDecodeCallback(DecodeCallbackFn, void*);
    void Note(DecodeAttempt attempt);
    DecodeWitness* previous_;
    DecodeCallbackFn callback_ = nullptr;
    void* callbackData_ = nullptr;
    std::vector<DecodeAttempt> attempts_;
    uint32_t failuresNotKept_ = 0;
};

// The toolkit's decoder entries, passed through, with each decode noted by
// the witness installed on this thread.
StatusCode WitnessedDecodeFromMemory(const void* block, HostBitmap* destination, uint32_t recordSize,
                                     uint32_t a, uint32_t b, uint32_t blockSize, uint32_t c,
                                     ImageInfo* info);
StatusCode WitnessedSetDecodeCallback(DecodeCallbackFn callback, void* userData);

}  // namespace libjpm
