// SPDX-License-Identifier: MIT
#include "PageDecodeCache.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "BitmapStore.h"
#include "Ledger.h"
#include "WorkPool.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {
namespace {

uint64_t HashOf(std::span<const uint8_t> data) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace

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

// One decoded image with the data and settings it came from. The data is
// compared byte for byte on a hit (a hash alone could be made to collide),
// so it is kept too, and taken from the budget like the image.
class Entry {
public:
    Entry(const DecodeRequest& request, uint64_t hash)
        : request_(request), hash_(hash), data_(request.data.begin(), request.data.end()) {
        request_.data = data_;
    }
    ~Entry() {
        detail::ReleaseBitmap(image_);
        if (reserved_) detail::ReturnBytes(data_.size());
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    bool Reserve() { return reserved_ = detail::ReserveBytes(data_.size()); }
    HostBitmap& image() { return image_; }
    // kSuccess, or the failure the data gave.
    int32_t status = kSuccess;
    bool Matches(const DecodeRequest& request, uint64_t hash) const {
        return hash == hash_ && request.data.size() == data_.size() && SameShape(request, request_) &&
               std::memcmp(request.data.data(), data_.data(), data_.size()) == 0;
    }

private:
    DecodeRequest request_;
    uint64_t hash_;
    std::vector<uint8_t> data_;
    HostBitmap image_{};
    bool reserved_ = false;
};

struct PageCache {
    bool active = false;
    std::vector<std::unique_ptr<Entry>> entries;
};
thread_local PageCache cache;

int32_t CopyBitmap(const HostBitmap& from, HostBitmap& to) {
    if (const int32_t status = detail::CreateBitmap(to, from.width, from.height,
                                                    static_cast<int32_t>(from.bitsPerPixel),
                                                    detail::Contents::Unset);
        status != kSuccess)
        return status;
    // In bands: the copy's fresh memory faults in on every core at once.
    const detail::RowsOf in(from), out(to);
    const size_t stride = from.bytesPerLine;
    const int32_t bands = detail::BandsFor(uint64_t{stride} * uint64_t(from.height), from.height);
    detail::ForEachBand(bands, [&](int32_t band) {
        const auto [y0, y1] = detail::RowsOfBand(from.height, band, bands);
        if (y0 < y1) std::memcpy(out[y0], in[y0], stride * static_cast<size_t>(y1 - y0));
    });
    return kSuccess;
}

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
    if (!cache.active) return;
    // The kept copy may take at most a quarter of what the budget has left,
    // so the page's own bitmaps are not squeezed out by it.
    const uint64_t bytes = uint64_t(decoded.bytesPerLine) * uint64_t(decoded.height) + request.data.size();
    if (bytes > detail::BudgetLeft() / 4) return;
    auto entry = std::make_unique<Entry>(request, HashOf(request.data));
    if (!entry->Reserve() || CopyBitmap(decoded, entry->image()) != kSuccess) return;
    cache.entries.push_back(std::move(entry));
}

void KeepFailureInPageCache(const DecodeRequest& request, int32_t status) {
    // Shortages of memory or of the page's pixels may pass; the data's own faults do not.
    if (!cache.active || status == kOverBudget || status == kNoMemory || status == kTooManyPixels ||
        status == kFaultInjected)
        return;
    if (request.data.size() > detail::BudgetLeft() / 4) return;
    auto entry = std::make_unique<Entry>(request, HashOf(request.data));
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
