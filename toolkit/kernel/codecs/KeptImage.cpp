// SPDX-License-Identifier: MIT
#include "KeptImage.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "BitmapStorage.h"
#include "BitmapStore.h"
#include "Ledger.h"
#include "WorkPool.h"
#include "toolkit/Status.h"

namespace toolkit::codecs {

// Keeps a decoded image, or the failure its data gave, beside a private copy of the encoded bytes,
// so that a later request can be matched and answered from it. An entry is charged to the budget
// through Reserve before it is filled, either by CopyBitmap into image() or by setting status. A
// lookup hashes its data with HashOf and hands that hash to Matches. CopyBitmap shares rows that
// are still pending and copies pixels in parallel bands otherwise.
uint64_t HashOf(std::span<const uint8_t> data) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

KeptImage::KeptImage(const DecodeRequest& request, uint64_t hash)
    : request_(request), hash_(hash), data_(request.data.begin(), request.data.end()) {
    // The copied request still views the caller's bytes, which may be gone before this object is,
    // so the view is pointed at the owned copy.
    request_.data = data_;
}

KeptImage::~KeptImage() {
    detail::ReleaseBitmap(image_);
    // Only a reservation that succeeded is given back, and data_ keeps its size from construction
    // on, so the amounts agree.
    if (reserved_) detail::ReturnBytes(data_.size());
}

bool KeptImage::Reserve() { return reserved_ = detail::ReserveBytes(data_.size()); }

bool KeptImage::Matches(const DecodeRequest& request, uint64_t hash) const {
    // The byte comparison is the costly test and runs only once hash and settings agree.
    return hash == hash_ && SameShape(request, request_) && SameData(request.data, data_);
}

uint64_t KeptImage::Bytes() const {
    // Widened before multiplying, so a large image cannot overflow 32 bits; an entry without an
    // image counts its data alone.
    return data_.size() + uint64_t(image_.bytesPerLine) * uint64_t(image_.height > 0 ? image_.height : 0);
}

int32_t CopyBitmap(const HostBitmap& from, HostBitmap& to) {
    // A decode of a window is its rows, which never change: the copy shares them.
    if (std::shared_ptr<const detail::PendingRows> rows = detail::PendingRowsOf(from)) {
        if (const int32_t status = detail::CreateBitmap(to, from.width, from.height,
                                                        static_cast<int32_t>(from.bitsPerPixel),
                                                        detail::Contents::Deferred);
            status != kSuccess)
            return status;
        if (detail::StartFromRows(to, std::move(rows))) return kSuccess;
        detail::ReleaseBitmap(to);
        return kNoMemory;
    }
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

}  // namespace toolkit::codecs
