// SPDX-License-Identifier: MIT
// The toolkit's private view of a HostBitmap: where its storage lives.
// Used inside the toolkit's libraries only (kernel, codecs, effects, colour).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "BitmapState.h"
#include "HostRecords.h"
#include "Ledger.h"

namespace toolkit::detail {

// The last record this thread found usable: its size and depth fields and
// the head of its state, as raw words. While no storage has been released
// since, a record with the same words names the same live storage, so
// per-pixel callers pay neither the ledger's lock nor its lookup.
struct UsableMemo {
    uint64_t geometry[2] = {};  // width, height, bitsPerPixel, bytesPerLine
    uint64_t state[3] = {};     // magic, pixels, bytes
    uint64_t releases = 0;
};
inline constexpr size_t kGeometryOffset = offsetof(HostBitmap, width);
static_assert(offsetof(HostBitmap, bytesPerLine) + 4 == kGeometryOffset + sizeof UsableMemo::geometry);
static_assert(offsetof(BitmapState, magic) == 0 && offsetof(BitmapState, pixels) == 8 &&
              offsetof(BitmapState, bytes) == 16);
// Initial-exec and constinit: the kernel library is loaded with its
// programs, and a call to find or set up the variable would cost as much as
// the check it saves.
extern thread_local constinit UsableMemo usableMemo __attribute__((tls_model("initial-exec")));

// The full check of a record whose state names pixels; remembers a success.
uint8_t* CheckedPixels(const HostBitmap& bitmap, uint8_t* pixels, uint64_t releases);

inline uint64_t RecordWord(const HostBitmap& bitmap, size_t offset) {
    uint64_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&bitmap) + offset, sizeof word);
    return word;
}

// The pixels of a record this thread checked last, or null when the record
// is another, has changed, or storage has been released since. A memo never
// holds null pixels, so a match is a record checked before.
inline uint8_t* RememberedPixels(const HostBitmap& bitmap, uint64_t releases) {
    constexpr size_t kState = offsetof(HostBitmap, hostPrivate);
    const UsableMemo& memo = usableMemo;
    const uint64_t pixels = RecordWord(bitmap, kState + 8);
    const uint64_t differ = (RecordWord(bitmap, kGeometryOffset) ^ memo.geometry[0]) |
                            (RecordWord(bitmap, kGeometryOffset + 8) ^ memo.geometry[1]) |
                            (RecordWord(bitmap, kState) ^ memo.state[0]) |
                            (pixels ^ memo.state[1]) |
                            (RecordWord(bitmap, kState + 16) ^ memo.state[2]) |
                            (releases ^ memo.releases);
    return differ == 0 ? reinterpret_cast<uint8_t*>(pixels) : nullptr;
}

// Pixel storage of a record, or null when it has none (flags bit 0 clear).
inline uint8_t* Pixels(const HostBitmap& bitmap) {
    if ((bitmap.flags & kBitmapHasStorage) == 0) return nullptr;
    // Read before the lookup: a release during it moves the count, so the
    // memo never outlives the storage it names.
    const uint64_t releases = storageReleases.load(std::memory_order_acquire);
    if (uint8_t* pixels = RememberedPixels(bitmap, releases)) return pixels;
    if (StateField<uint64_t>(bitmap, offsetof(BitmapState, magic)) != kStateMagic) return nullptr;
    auto* pixels = StateField<uint8_t*>(bitmap, offsetof(BitmapState, pixels));
    if (pixels == nullptr) return nullptr;
    return CheckedPixels(bitmap, pixels, releases);
}
// Row y of a bitmap with storage; y must be in range.
inline uint8_t* Row(const HostBitmap& bitmap, int32_t y) {
    return Pixels(bitmap) + static_cast<size_t>(y) * bitmap.bytesPerLine;
}
// Pixel rows of a bitmap with storage, looked up once for a whole operation:
// Row() checks the record each time, and when calls alternate between two
// bitmaps, run on several threads or race other threads' releases, that
// check takes the ledger's lock.
struct RowsOf {
    uint8_t* base;
    size_t stride;
    explicit RowsOf(const HostBitmap& bitmap) : base(Pixels(bitmap)), stride(bitmap.bytesPerLine) {}
    RowsOf(uint8_t* first, size_t bytesPerLine) : base(first), stride(bytesPerLine) {}
    uint8_t* operator[](int32_t y) const { return base + static_cast<size_t>(y) * stride; }
};
// Clears the bits after the last pixel of each row of a 1-bit bitmap, as a
// resized or trimmed copy has them.
void ClearTailBits(HostBitmap& bitmap);
// Bytes per row for a width and depth, rows padded to a multiple of 4 bytes.
uint32_t StrideFor(int32_t width, int32_t bitsPerPixel);

// Checks a size and depth against the limits and the budget without allocating.
int32_t CheckBitmapSize(int32_t width, int32_t height, int32_t bitsPerPixel);

// Sets up a record of width x height x depth with storage; the record must
// hold no storage. Decoders use this to deliver images.
int32_t CreateBitmap(HostBitmap& bitmap, int32_t width, int32_t height, int32_t bitsPerPixel,
                     Contents contents = Contents::Cleared);

// True when a record's storage is Deferred and not used yet (see Contents).
bool AwaitsFirstUse(const HostBitmap& bitmap);

// The contents Deferred storage starts with when nothing was set for it: zeros.
void WriteStartingContents(uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel);
// Rows of every pixel colour, the row padding zero, as a fill writes them.
std::shared_ptr<const PendingRows> FilledRows(int32_t width, int32_t bitsPerPixel, uint32_t colour);

// Writes every row of Deferred storage from its pending rows, in bands;
// false when they could not be made (out of memory).
bool WritePendingRows(const PendingRows& rows, uint8_t* pixels, int32_t width, int32_t height,
                      int32_t bitsPerPixel);

// The rows a bitmap's storage starts from while no operation has used it,
// for an operation that only reads them; null when the bitmap is not such
// (check it as usual then). Checks the record as Pixels does; not a use.
std::shared_ptr<const PendingRows> PendingRowsOf(const HostBitmap& bitmap);
// Replaces the rows a bitmap's storage starts from while no operation has
// used it (PendingRowsOf not null); false otherwise.
bool ReplacePendingRows(const HostBitmap& bitmap, std::shared_ptr<const PendingRows> rows);

// Moves the storage of source into destination (freeing what destination
// held); source is left without storage. Resize and trim build into a
// scratch record and adopt it, so a failure leaves the original unchanged.
void AdoptStorage(HostBitmap& destination, HostBitmap& source);

// True when the fault plan fails this bitmap operation.
bool BitmapOpFaults();

// Status of a bitmap an operation reads or writes: kSuccess when it is a
// record of kHostBitmapSize with storage and a consistent size and depth.
int32_t CheckUsable(const HostBitmap* bitmap);

// Releases a record's storage (if any) and clears flags bit 0 and row access.
void ReleaseBitmap(HostBitmap& bitmap);

// Grey level of a colour 0xRRGGBB by luma (exact for grey x 0x010101).
inline uint8_t LumaOf(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}
inline uint8_t LumaOf(uint32_t colour) {
    return LumaOf((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

}  // namespace toolkit::detail
