// SPDX-License-Identifier: MIT
#include "DecodeWitness.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <initializer_list>
#include <span>
#include <utility>

#include "HostFormats.h"
#include "toolkit/Codecs.h"

namespace libjpm {
namespace {

// The innermost witness of this thread, null while no render is being watched. Each witness saves
// the one before it and puts it back when destroyed, so nested witnesses must end in reverse
// order, on the thread that made them.
thread_local DecodeWitness* current = nullptr;

// The format numbers the filter's settings carry for compression types 0 to 4.
const char* CodingOfFormat(uint32_t format) {
    switch (format) {
    case host::kFormatUncompressed: return "uncompressed";
    case host::kFormatMh: return "MH";
    case host::kFormatMr: return "MR";
    case host::kFormatMmr: return "MMR";
    case host::kFormatJbig: return "JBIG";
    default: return "unknown coding";
    }
}

// The size is compared first, so data shorter than the prefix gives false and memcmp never reads
// past its end.
bool Starts(std::span<const uint8_t> data, std::initializer_list<uint8_t> prefix) {
    return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.begin(), prefix.size()) == 0;
}

// What the toolkit would have taken the data for, by its first bytes.
const char* CodingOfData(std::span<const uint8_t> data) {
    if (Starts(data, {0xFF, 0x4F, 0xFF, 0x51})) return "JPEG 2000";
    if (Starts(data, {0, 0, 0, 12, 'j', 'P', ' ', ' '})) return "JPEG 2000";
    if (Starts(data, {0xFF, 0xD8, 0xFF})) return "JPEG";
    if (Starts(data, {0x97, 'J', 'B', '2'})) return "JBIG2";
    return "unknown coding";
}

}  // namespace

DecodeWitness::DecodeWitness() : previous_(current) { current = this; }
DecodeWitness::~DecodeWitness() { current = previous_; }

StatusCode WitnessedSetDecodeCallback(DecodeCallbackFn callback, void* userData) {
    // The witness keeps a copy of the registration for the next decode. The host gets the
    // registration either way, and its status is the answer.
    if (current) {
        current->callback_ = callback;
        current->callbackData_ = userData;
    }
    return HostSetDecodeCallback(callback, userData);
}

void DecodeWitness::Note(DecodeAttempt attempt) {
    if (attempts_.size() < kMostKept) {
        // A success beyond kMostKept leaves no trace, while a failure is still counted, so
        // anyFailed() holds for a render of any length. The count stops at UINT32_MAX instead of
        // wrapping to 0, which would read as no failures.
        attempts_.push_back(std::move(attempt));
    } else if (attempt.failed() && failuresNotKept_ != UINT32_MAX) {
        ++failuresNotKept_;
    }
}

bool DecodeWitness::anyFailed() const {
    return failuresNotKept_ != 0 ||
           std::ranges::any_of(attempts_, [](const DecodeAttempt& attempt) { return attempt.failed(); });
}

StatusCode WitnessedDecodeFromMemory(const void* block, HostBitmap* destination, uint32_t recordSize,
                                     uint32_t a, uint32_t b, uint32_t blockSize, uint32_t c,
                                     ImageInfo* info) {
    const StatusCode status = HostDecodeFromMemory(block, destination, recordSize, a, b, blockSize, c, info);
    DecodeWitness* witness = current;
    if (!witness) return status;
    // A registration belongs to the one decode after it, as in the toolkit.
    const DecodeCallbackFn callback = std::exchange(witness->callback_, nullptr);
    void* callbackData = std::exchange(witness->callbackData_, nullptr);
    const char* coding = "unknown coding";
    if (callback) {
        // The callback is asked once more, with cleared settings, only to learn the format. Any
        // answer but 1 leaves the coding unknown.
        DecodeSettings settings{};
        settings.recordSize = sizeof(DecodeSettings);
        if (callback(nullptr, &settings, callbackData) == 1) coding = CodingOfFormat(settings.format);
    } else if (block) {
        coding = CodingOfData(std::span(static_cast<const uint8_t*>(block), blockSize));
    }
    // Noting is only for the words of a failure: short of memory, the
    // render goes on without it.
    try {
        witness->Note(DecodeAttempt{coding, info ? info->width : 0, info ? info->height : 0, blockSize, status});
    } catch (const std::bad_alloc&) {
        // Building the text or growing the list ran out of memory, so the attempt was not kept. A
        // failed one is counted here, as Note does for a full list.
        if (status != 1 && witness->failuresNotKept_ != UINT32_MAX) ++witness->failuresNotKept_;
    }
    return status;
}

}  // namespace libjpm
