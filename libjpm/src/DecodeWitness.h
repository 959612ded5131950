// Watches the decodes of one render on this thread, so a page whose object
// could not be decoded can say which coding failed and why. The filter
// itself reports only that the page's last combine met an empty bitmap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "HostServices.h"

namespace libjpm {

struct DecodeFailure {
    std::string coding;  // "JPEG 2000", "MMR", ...
    uint32_t bytes = 0;  // of the object's data
    int32_t status = 0;  // the decoder's
};

// Installed for the duration of a render; renders on other threads have
// their own.
class DecodeWitness {
public:
    DecodeWitness();
    ~DecodeWitness();
    DecodeWitness(const DecodeWitness&) = delete;
    DecodeWitness& operator=(const DecodeWitness&) = delete;

    // The last decode of the render that failed, if any.
    const std::optional<DecodeFailure>& lastFailure() const { return lastFailure_; }

private:
    friend StatusCode WitnessedDecodeFromMemory(const void*, HostBitmap*, uint32_t, uint32_t, uint32_t,
                                                uint32_t, uint32_t, ImageInfo*);
    friend StatusCode WitnessedSetDecodeCallback(DecodeCallbackFn, void*);
    DecodeWitness* previous_;
    DecodeCallbackFn callback_ = nullptr;
    void* callbackData_ = nullptr;
    std::optional<DecodeFailure> lastFailure_;
};

// The toolkit's decoder entries, passed through, with failures noted by
// the witness installed on this thread.
StatusCode WitnessedDecodeFromMemory(const void* block, HostBitmap* destination, uint32_t recordSize,
                                     uint32_t a, uint32_t b, uint32_t blockSize, uint32_t c,
                                     ImageInfo* info);
StatusCode WitnessedSetDecodeCallback(DecodeCallbackFn callback, void* userData);

}  // namespace libjpm
