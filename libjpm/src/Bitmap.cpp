// SPDX-License-Identifier: MIT
// The owning bitmap record and row access for bitmaps the host holds.
#include <cstring>
#include <vector>

#include "HostServices.h"
#include "Library.h"

namespace libjpm {

Bitmap::Bitmap() { std::memset(&record_, 0, sizeof record_); }

Bitmap::~Bitmap() { reset(); }

void Bitmap::reset() {
    if (hasStorage()) HostBitmapFree(&record_);
    std::memset(&record_, 0, sizeof record_);
}

Status ForEachRow(Bitmap& bitmap, const RowSink& sink) {
    HostBitmap& record = bitmap.record();
    if (const StatusCode opened = HostBitmapAccess(&record, 0); opened != 1) return ErrorFor(opened);
    // Row access is closed however the loop ends, a throwing sink included.
    struct CloseAccess {
        HostBitmap& record;
        ~CloseAccess() { HostBitmapRelease(&record, 1, 1); }
    } closeAccess{record};
    std::vector<uint8_t> row(record.bytesPerLine);
    Status result = Done{};
    for (int32_t index = 0; index < record.height; ++index) {
        const int32_t copied = HostBitmapGetRow(&record, row.data(), index, record.bytesPerLine);
        if (copied < 1) {
            result = ErrorFor(copied);
            break;
        }
        if (!sink(Row{row, static_cast<uint32_t>(index), static_cast<uint32_t>(record.width),
                      static_cast<uint32_t>(record.height), record.bitsPerPixel})) {
            result = ErrorFor(kStoppedBySink);
            break;
        }
    }
    return result;
}

}  // namespace libjpm
