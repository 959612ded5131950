// SPDX-License-Identifier: MIT
#include "PageDecodeCache.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "KeptImage.h"
#include "Ledger.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {

bool SameData(std::span<const uint8_t> a, std::span<const uint8_t> b) { return std::ranges::equal(a, b); }

bool SameShape(const DecodeRequest& a, const DecodeRequest& b) {
    const auto& s = a.settings;
    const auto& t = b.settings;
    const auto& e = a.expected;
    const auto& f = b.expected;
    return a.raw == b.raw && s.format == t.format && s.width == t.width && s.height == t.height &&
           s.bitsPerPixel == t.bitsPerPixel && e.width == f.width && e.height == f.height &&
           e.greyLevelBits == f.greyLevelBits && e.neededWidth == f.neededWidth &&
           e.neededHeight == f.neededHeight && e.windowed == f.windowed && e.x0 == f.x0 && e.y0 == f.y0 &&
           e.x1 == f.x1 && e.y1 == f.y1;
}

namespace {

struct PageCache {
    bool active = false;
    std::vector<std::unique_ptr<KeptImage>> entries;
};
thread_local PageCache cache;

}  // namespace

void BeginPageCache() {
    cache.entries.clear();
    cache.active = true;
}

void EndPageCache() {
    cache.entries.clear();
    cache.active = false;
}

bool CopyFromPageCache(const DecodeRequest& request, HostBitmap& out, int32_t& status) {
    if (!cache.active || cache.entries.empty()) return false;
    const uint64_t hash = HashOf(request.data);
    for (const auto& entry : cache.entries) {
        if (!entry->Matches(request, hash)) continue;
        status = entry->status == kSuccess ? CopyBitmap(entry->image(), out) : entry->status;
        return status == kSuccess;
    }
    return false;
}

void KeepInPageCache(const DecodeRequest& request, const HostBitmap& decoded) {
    // Keeping costs a copy of the data, which may be far larger than the window.
    if (!cache.active || request.expected.drawnOnce) return;
    // The kept copy may take at most a quarter of what the budget has left,
    // so the page's own bitmaps are not squeezed out by it.
    const uint64_t bytes = uint64_t(decoded.bytesPerLine) * uint64_t(decoded.height) + request.data.size();
    if (bytes > detail::BudgetLeft() / 4) return;
    auto entry = std::make_unique<KeptImage>(request, HashOf(request.data));
    if (!entry->Reserve() || CopyBitmap(decoded, entry->image()) != kSuccess) return;
    cache.entries.push_back(std::move(entry));
}

void KeepFailureInPageCache(const DecodeRequest& request, int32_t status) {
    // Shortages of memory or of the page's pixels may pass; the data's own faults do not.
    if (!cache.active || status == kOverBudget || status == kNoMemory || status == kTooManyPixels ||
        status == kFaultInjected)
        return;
    if (request.data.size() > detail::BudgetLeft() / 4) return;
    auto entry = std::make_unique<KeptImage>(request, HashOf(request.data));
    if (!entry->Reserve()) return;
    entry->status = status;
    cache.entries.push_back(std::move(entry));
}

bool DropPageCache() {
    if (cache.entries.empty()) return false;
    cache.entries.clear();
    return true;
}

}  // namespace toolkit::codecs
