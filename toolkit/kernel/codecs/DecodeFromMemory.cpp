// HostDecodeFromMemory and HostSetDecodeCallback: the decoder entry the
// filter calls for every object.
#include <span>
#include <utility>

#include "../FaultPlan.h"
#include "../Ledger.h"
#include "Decoders.h"
#include "../ScratchBitmap.h"
#include "toolkit/Codecs.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace toolkit::codecs {
namespace {

// Format identifiers the filter puts into the decode settings.
constexpr uint32_t kFormatUncompressed = 153;
constexpr uint32_t kFormatMh = 66;
constexpr uint32_t kFormatMr = 67;
constexpr uint32_t kFormatMmr = 68;
constexpr uint32_t kFormatJbig = 115;

struct Registration {
    DecodeCallbackFn callback = nullptr;
    void* userData = nullptr;
};
// One registration per thread, taken by the next decode on that thread.
thread_local Registration registration;

constexpr uint64_t kUnbounded = ~uint64_t{0};
// Pixels the decodes of the page this thread renders may still deliver.
thread_local uint64_t pagePixelsLeft = kUnbounded;

uint64_t DeclaredPixels(const ImageInfo* info) {
    return info ? uint64_t{info->width} * info->height : 0;
}

Expected ExpectedFrom(const ImageInfo* info) {
    if (!info) return {};
    const int declared = static_cast<int>(info->bitsPerPixel);
    return {info->width, info->height, declared >= 1 && declared <= 8 ? declared : 0,
            info->neededWidth, info->neededHeight};
}

int32_t DecodeRaw(std::span<const uint8_t> data, const DecodeSettings& settings,
                  const Expected& expected, HostBitmap& out) {
    if ((expected.width && expected.width != settings.width) ||
        (expected.height && expected.height != settings.height))
        return kSizeMismatch;
    const RawLayout layout{settings.width, settings.height, settings.bitsPerPixel};
    switch (settings.format) {
        case kFormatUncompressed: return DecodeUncompressed(data, layout, out);
        case kFormatMh: return DecodeFax(data, layout, FaxKind::ModifiedHuffman, out);
        case kFormatMr: return DecodeFax(data, layout, FaxKind::ModifiedRead, out);
        case kFormatMmr: return DecodeFax(data, layout, FaxKind::ModifiedModifiedRead, out);
        case kFormatJbig: return DecodeJbig(data, layout, out);
        default: return DecodeIdentified(data, expected, out);
    }
}

int32_t Decode(std::span<const uint8_t> data, const Registration& taken, const ImageInfo* info,
               HostBitmap& out) {
    const Expected expected = ExpectedFrom(info);
    if (!taken.callback) return DecodeIdentified(data, expected, out);
    DecodeSettings settings{};
    settings.recordSize = sizeof(DecodeSettings);
    if (taken.callback(nullptr, &settings, taken.userData) != kSuccess) return kBadArgument;
    return DecodeRaw(data, settings, expected, out);
}

}  // namespace
}  // namespace toolkit::codecs

void toolkit::BeginPagePixels(uint64_t limit) { codecs::pagePixelsLeft = limit ? limit : codecs::kUnbounded; }
void toolkit::EndPagePixels() { codecs::pagePixelsLeft = codecs::kUnbounded; }

using namespace toolkit;

extern "C" StatusCode HostSetDecodeCallback(DecodeCallbackFn callback, void* userData) {
    codecs::registration = {callback, userData};
    return kSuccess;
}

extern "C" StatusCode HostDecodeFromMemory(const void* block, HostBitmap* destination,
                                           uint32_t recordSize, uint32_t, uint32_t,
                                           uint32_t blockSize, uint32_t, ImageInfo* info) {
    // Consumed whatever happens, so a stale registration never reaches a later decode.
    const auto taken = std::exchange(codecs::registration, {});
    if (!destination || recordSize != kHostBitmapSize || (!block && blockSize != 0))
        return kBadArgument;
    if (destination->flags & kBitmapHasStorage) return kBadArgument;
    if (info && info->recordSize != kImageInfoSize) return kBadArgument;
    if (detail::Faults(FaultKind::Decode)) return kFaultInjected;
    detail::CountDecode();
    if (codecs::DeclaredPixels(info) > codecs::pagePixelsLeft) return kTooManyPixels;

    detail::ScratchBitmap scratch;
    const std::span data(static_cast<const uint8_t*>(block), blockSize);
    const int32_t status = codecs::Decode(data, taken, info, scratch.record);
    if (status != kSuccess) return status;
    const uint64_t pixels = uint64_t(scratch.record.width) * uint64_t(scratch.record.height);
    if (codecs::pagePixelsLeft != codecs::kUnbounded) {
        if (pixels > codecs::pagePixelsLeft) return kTooManyPixels;
        codecs::pagePixelsLeft -= pixels;
    }
    destination->recordSize = kHostBitmapSize;
    detail::AdoptStorage(*destination, scratch.record);
    return kSuccess;
}
