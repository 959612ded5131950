// SPDX-License-Identifier: MIT
// HostDecodeFromMemory and HostSetDecodeCallback: the decoder entry the
// filter calls for every object.
#include <algorithm>
#include <span>
#include <utility>

#include "../FaultPlan.h"
#include "../Ledger.h"
#include "Decoders.h"
#include "HostFormats.h"
#include "DecodeAhead.h"
#include "DecodeWindows.h"
#include "DocumentDecodeCache.h"
#include "PageDecodeCache.h"
#include "../ScratchBitmap.h"
#include "toolkit/Codecs.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace toolkit::codecs {
namespace {

using host::kFormatJbig;
using host::kFormatMh;
using host::kFormatMmr;
using host::kFormatMr;
using host::kFormatUncompressed;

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

// The settings of a decode: the callback's for data without a header of its own.
int32_t RequestFor(std::span<const uint8_t> data, const Registration& taken, const ImageInfo* info,
                   DecodeRequest& request) {
    request.data = data;
    request.expected = ExpectedFrom(info);
    if (!taken.callback) return kSuccess;
    request.raw = true;
    request.settings.recordSize = sizeof(DecodeSettings);
    if (taken.callback(nullptr, &request.settings, taken.userData) != kSuccess) return kBadArgument;
    return kSuccess;
}

}  // namespace

int32_t Decode(const DecodeRequest& request, HostBitmap& out) {
    detail::CountDecode();
    if (!request.raw) return DecodeIdentified(request.data, request.expected, out);
    return DecodeRaw(request.data, request.settings, request.expected, out);
}

uint64_t PagePixelsLeft() { return pagePixelsLeft; }

namespace {

// A decode refused by the budget is tried again once without the page's and
// the document's kept images.
int32_t DecodeWithinBudget(const DecodeRequest& request, detail::ScratchBitmap& scratch) {
    int32_t status = Decode(request, scratch.record);
    if (status != kOverBudget) return status;
    // Both caches are dropped, whichever held anything.
    const bool droppedPage = DropPageCache();
    const bool droppedDocument = DropDocumentCache();
    if (droppedPage || droppedDocument) {
        detail::ReleaseBitmap(scratch.record);
        status = Decode(request, scratch.record);
    }
    return status;
}

// Takes from what the page may still deliver: a decode its pixels, a copy
// from the page's cache one pixel for every 8 bytes it moves. A decoder
// spends many operations on each pixel, a copy one pass over its bytes; the
// copies still count, so one object repeated without bound meets the limit
// after moving 8 bytes for each pixel the limit allows.
bool TakePagePixels(const HostBitmap& delivered, bool copied) {
    if (pagePixelsLeft == kUnbounded) return true;
    const uint64_t pixels = copied ? (uint64_t(delivered.bytesPerLine) * uint64_t(delivered.height) + 7) / 8
                                   : uint64_t(delivered.width) * uint64_t(delivered.height);
    if (pixels > pagePixelsLeft) return false;
    pagePixelsLeft -= pixels;
    return true;
}

// A failed decode may have done all but the last of its work: it takes its
// declared pixels too, so objects whose data differs and fails late cannot
// repeat that work without bound.
void TakeFailedPixels(uint64_t declared) {
    if (pagePixelsLeft != kUnbounded) pagePixelsLeft -= std::min(declared, pagePixelsLeft);
}

}  // namespace
}  // namespace toolkit::codecs

void toolkit::BeginPagePixels(uint64_t limit) {
    codecs::pagePixelsLeft = limit ? limit : codecs::kUnbounded;
    codecs::EndDecodesAhead();
    codecs::BeginPageCache();
}
void toolkit::EndPagePixels() {
    codecs::pagePixelsLeft = codecs::kUnbounded;
    codecs::EndDecodesAhead();
    codecs::EndPageCache();
}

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
    const std::span data(static_cast<const uint8_t*>(block), blockSize);
    codecs::DecodeRequest request;
    if (const int32_t status = codecs::RequestFor(data, taken, info, request); status != kSuccess)
        return status;
    codecs::ApplyDecodeWindow(request);

    detail::ScratchBitmap scratch;
    int32_t status = kSuccess;
    bool copied = codecs::CopyFromPageCache(request, scratch.record, status);
    if (!copied && status == kSuccess) copied = codecs::CopyFromDocumentCache(request, scratch.record, status);
    if (!copied) {
        if (status != kSuccess) return status;
        if (codecs::DeclaredPixels(info) > codecs::pagePixelsLeft) return kTooManyPixels;
        if (!codecs::TakeDecodedAhead(request, scratch.record)) {
            status = codecs::DecodeWithinBudget(request, scratch);
            if (status != kSuccess) {
                codecs::TakeFailedPixels(codecs::DeclaredPixels(info));
                codecs::KeepFailureInPageCache(request, status);
                return status;
            }
        }
    }
    if (!codecs::TakePagePixels(scratch.record, copied)) return kTooManyPixels;
    if (!copied) {
        codecs::KeepInPageCache(request, scratch.record);
        codecs::KeepInDocumentCache(request, scratch.record);
    }
    destination->recordSize = kHostBitmapSize;
    detail::AdoptStorage(*destination, scratch.record);
    return kSuccess;
}
