// SPDX-License-Identifier: MIT
#include "DecodeAhead.h"

#include <memory>
#include <vector>

#include "../BitmapStore.h"
#include "../FaultPlan.h"
#include "../Ledger.h"
#include "../PageMemory.h"
#include "../WorkPool.h"
#include "Decoders.h"
#include "DocumentDecodeCache.h"
#include "toolkit/Status.h"
#include "toolkit/Toolkit.h"

namespace toolkit::codecs {
namespace {

// The first objects of a page are the ones worth starting early: the
// filter waits on the first while the others decode.
constexpr size_t kMostAhead = 3;
// Bytes a decode may hold while it runs, per pixel: a 24-bit image plus the
// JPEG 2000 decoder's 32-bit samples and working buffers for three components.
constexpr uint64_t kBytesPerPixelDecoding = 3 + 3 * 8;

struct Ahead {
    std::vector<uint8_t> data;
    DecodeRequest request;  // its data is `data`
    HostBitmap image{};
    bool drawnOnce = false;
    int32_t status = kDecodeFailed;
    std::unique_ptr<detail::StartedBands> decode;  // on the toolkit's pool

    ~Ahead() {
        Wait();
        detail::ReleaseBitmap(image);
    }
    void Wait() {
        if (decode) decode->Wait();
        decode.reset();
    }
};

thread_local std::vector<std::unique_ptr<Ahead>> started;

DecodeRequest RequestFor(const AheadDecode& object) {
    DecodeRequest request;
    const int declared = static_cast<int>(object.bitsPerPixel);
    request.expected = {object.width, object.height, declared >= 1 && declared <= 8 ? declared : 0,
                        0, 0};
    if (object.format != 0) {
        request.raw = true;
        request.settings.recordSize = sizeof(DecodeSettings);
        request.settings.format = object.format;
        request.settings.width = object.width;
        request.settings.height = object.height;
        request.settings.bitsPerPixel = object.bitsPerPixel;
        request.settings.fieldC = 1;
    }
    return request;
}

bool SameRequest(const DecodeRequest& a, const DecodeRequest& b) {
    return SameShape(a, b) && SameData(a.data, b.data);
}

bool AlreadyStarted(const DecodeRequest& request) {
    for (const auto& entry : started)
        if (SameRequest(entry->request, request)) return true;
    return false;
}

void Run(Ahead& entry, std::shared_ptr<Context> context) {
    const BoundContext bound(std::move(context));
    const detail::TrimsSkipped skipped;
    try {
        entry.status = Decode(entry.request, entry.image);
    } catch (...) {
        entry.status = kNoMemory;  // the filter's own decode then says what it is
    }
    if (entry.status != kSuccess) detail::ReleaseBitmap(entry.image);
}

}  // namespace

bool TakeDecodedAhead(DecodeRequest& request, HostBitmap& out) {
    for (auto& entry : started) {
        if (!entry || !SameRequest(entry->request, request)) continue;
        entry->Wait();
        const bool decoded = entry->status == kSuccess;
        if (decoded) {
            detail::AdoptStorage(out, entry->image);
            detail::CountDecodedAhead();
            request.expected.drawnOnce = request.expected.drawnOnce || entry->drawnOnce;
        }
        entry.reset();
        // The page's first decode gives back what the decoders left free.
        detail::TrimAfterDecode();
        return decoded;
    }
    return false;
}

void EndDecodesAhead() { started.clear(); }

}  // namespace toolkit::codecs

void toolkit::DecodeAhead(std::vector<AheadDecode> objects) {
    using namespace toolkit::codecs;
    // Tests that fail the nth call of a kind need every call on one thread, in order.
    if (detail::FaultPlanActive() || !started.empty()) return;
    if (objects.size() > kMostAhead) objects.resize(kMostAhead);
    uint64_t pixels = 0;
    for (const AheadDecode& object : objects) pixels += uint64_t{object.width} * object.height;
    // Only with room to spare: what runs ahead must never be why the page's
    // own bitmaps do not fit the budget or its pixels the page's bound.
    if (pixels > PagePixelsLeft() || pixels * kBytesPerPixelDecoding > detail::BudgetLeft() / 4) return;
    const std::shared_ptr<Context> context = detail::CurrentContext();
    // Short of memory or threads, the filter decodes the rest itself.
    try {
        for (AheadDecode& object : objects) {
            auto entry = std::make_unique<Ahead>();
            entry->data = std::move(object.data);
            entry->request = RequestFor(object);
            entry->request.data = entry->data;
            entry->drawnOnce = object.drawnOnce;
            if (AlreadyStarted(entry->request) || InDocumentCache(entry->request)) continue;
            started.reserve(started.size() + 1);
            Ahead& ahead = *entry;
            started.push_back(std::move(entry));
            ahead.decode = detail::StartBands(1, [&ahead, context](int32_t) { Run(ahead, context); });
            if (!ahead.decode) {
                started.pop_back();
                return;
            }
        }
    } catch (const std::exception&) {
    }
}
