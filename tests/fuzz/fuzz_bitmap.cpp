// SPDX-License-Identifier: MIT
// The toolkit's bitmap operations with arbitrary arguments on a small pool
// of records (and null). After every call each record must be consistent,
// and a call that fails must leave its target exactly as it was.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "FuzzHarness.h"
#include "HostServices.h"
#include "toolkit/Toolkit.h"

namespace {

// Reads the input as a program of bitmap calls and runs it on three records that live in a Pool.
// In each round the entry point takes a Snapshot of every record, then RunOne decodes the
// arguments, makes the call and reports through target which record a failure must have left
// alone. Afterwards all records are checked for consistency, and the target of a failed call is
// compared with its snapshot. A broken rule ends in Finding, which aborts so that the fuzzer keeps
// the input. Storage left at the end is given back before the check that nothing is held.
constexpr int kPoolSize = 3;
constexpr int kMaxOperations = 48;
constexpr uint32_t kMaxRowBuffer = 1u << 20;

// The values are part of the input format, since an input byte modulo kOperationCount selects the
// call. Inserting or reordering entries changes what stored inputs do, and kOperationCount must
// stay last.
enum Operation : uint8_t {
    kInit, kPrepareGrey, kAllocate, kFill, kFree, kGetPixel, kPutPixel, kResize, kTrim,
    kAccess, kGetRow, kRelease, kCombine, kInvert, kOperationCount
};

// What a failed call must not change: the public fields and every stored byte.
struct Snapshot {
    int32_t width = 0, height = 0;
    uint32_t bitsPerPixel = 0, bytesPerLine = 0, flags = 0;
    uint64_t hash = 0;
};

Snapshot Take(const HostBitmap* bitmap) {
    Snapshot s;
    if (bitmap == nullptr) return s;
    s = {bitmap->width, bitmap->height, bitmap->bitsPerPixel, bitmap->bytesPerLine, bitmap->flags, 0};
    // Rows are read only when the record has storage and its fields agree, so a broken record is
    // never followed into memory. Its hash stays 0 and the public fields still get compared.
    if ((bitmap->flags & kBitmapHasStorage) == 0 || !fuzz::IsConsistent(*bitmap)) return s;
    uint64_t hash = 1469598103934665603ull;
    for (int32_t y = 0; y < bitmap->height; ++y) {
        const uint8_t* row = toolkit::PixelRow(*bitmap, y);
        // Multiplying after each xor makes the result depend on byte order as well as byte values.
        // The loop runs over bytesPerLine, so padding at the end of a row counts too.
        for (uint32_t i = 0; i < bitmap->bytesPerLine; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
    }
    s.hash = hash;
    return s;
}

// The storage address is not part of a snapshot, so a failed call that moved the same pixels
// elsewhere still passes.
bool Same(const Snapshot& a, const Snapshot& b) {
    return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
           a.bytesPerLine == b.bytesPerLine && a.flags == b.flags && a.hash == b.hash;
}

[[noreturn]] void Finding(const char* what, int op, int32_t status) {
    std::fprintf(stderr, "fuzz_bitmap: operation %d (status %d): %s\n", op, status, what);
    std::abort();
}

int32_t Depth(fuzz::ByteReader& in) {
    static constexpr std::array<int32_t, 8> kDepths = {1, 8, 24, 0, 4, 32, -1, 16};
    return kDepths[in.Byte() & 7];
}

uint32_t CombineCode(fuzz::ByteReader& in) {
    static constexpr std::array<uint32_t, 4> kCodes = {kCombineMultiply, kCombineAdd, 0, 0x601};
    const uint8_t b = in.Byte();
    // Bytes below 0xFC choose multiply or add by their low bit. Only 0xFE and 0xFF reach the last
    // two codes, 0 and 0x601, so most combines use a named code.
    return b < 0xFC ? kCodes[b & 1] : kCodes[b & 3];
}

struct Pool {
    std::array<HostBitmap, kPoolSize> records{};
    HostBitmap* Pick(fuzz::ByteReader& in) {
        const uint8_t b = in.Byte() & 3;
        // Two bits give 0 to 3, and 3 stands for a null record, so about one pick in four tests
        // the null path.
        return b < kPoolSize ? &records[b] : nullptr;
    }
    void ReleaseAll() {
        for (auto& record : records) {
            // A sequence can end after kAccess without a matching kRelease, so the release comes
            // first. The flag is then read afresh to see whether storage remains.
            HostBitmapRelease(&record, 1, 1);
            if (record.flags & kBitmapHasStorage) HostBitmapFree(&record);
        }
    }
};

// Runs one call; returns its status and the record it may change.
int32_t RunOne(Pool& pool, fuzz::ByteReader& in, uint8_t op, HostBitmap*& target) {
    HostBitmap* bitmap = pool.Pick(in);
    // A null target tells the caller to skip the unchanged check. Cases set it to null where that
    // check is not wanted, and leave it alone otherwise.
    target = bitmap;
    switch (op) {
    case kInit: {
        // Only fresh records are initialised, as every caller does.
        if (bitmap && (bitmap->flags & kBitmapHasStorage)) HostBitmapFree(bitmap);
        // One low nibble in sixteen passes the size 100 instead of the real one: 0x20 does, 0x21
        // does not.
        const uint32_t recordSize = (in.Byte() & 0x0F) == 0 ? 100 : kHostBitmapSize;
        // Values are read in separate declarators because C++ leaves the order of function
        // arguments open. At most one argument of a call may read from the input, or the same
        // bytes could mean different calls under different compilers.
        const int32_t w = in.Coordinate(), h = in.Coordinate();
        target = nullptr;
        return HostBitmapInit(bitmap, recordSize, w, h, Depth(in));
    }
    case kPrepareGrey: target = nullptr; return HostBitmapPrepareGrey(bitmap);
    case kAllocate: return HostBitmapAllocate(bitmap, in.Coordinate());
    case kFill: return HostBitmapFill(bitmap, in.U32());
    case kFree: HostBitmapFree(bitmap); target = nullptr; return 1;
    case kGetPixel: {
        const int32_t row = in.Coordinate();
        HostBitmapGetPixel(bitmap, row, in.Coordinate());
        return 1;
    }
    case kPutPixel: {
        const int32_t row = in.Coordinate(), column = in.Coordinate();
        return HostBitmapPutPixel(bitmap, row, column, in.U32());
    }
    case kResize: {
        const int32_t w = in.Coordinate(), h = in.Coordinate();
        // Only bytes from 0xF0 up consume a further coordinate; the others pass 0, which keeps the
        // usual case frequent.
        return HostBitmapResize(bitmap, w, h, in.Byte() < 0xF0 ? 0 : in.Coordinate());
    }
    case kTrim: {
        const int32_t x = in.Coordinate(), y = in.Coordinate();
        const int32_t w = in.Coordinate(), h = in.Coordinate();
        return HostBitmapTrim(bitmap, x, y, w, h);
    }
    case kAccess: target = nullptr; return HostBitmapAccess(bitmap, in.Byte() < 0xF0 ? 0 : in.Coordinate());
    case kGetRow: {
        // A buffer of exactly the size passed: a copy past it is a finding.
        const int32_t row = in.Coordinate();
        // A negative coordinate turns into a huge count and is then capped: -1 becomes 4294967295,
        // then 1048576.
        uint32_t count = static_cast<uint32_t>(in.Coordinate());
        if (count > kMaxRowBuffer) count = kMaxRowBuffer;
        std::vector<uint8_t> buffer(count);
        target = nullptr;
        return HostBitmapGetRow(bitmap, buffer.data(), row, count) >= 1 ? 1 : -1;
    }
    case kRelease: target = nullptr; return HostBitmapRelease(bitmap, 1, 1);
    case kCombine: {
        const int32_t x = in.Coordinate(), y = in.Coordinate();
        const int32_t w = in.Coordinate(), h = in.Coordinate();
        // The source comes from the same pool, so it may be null or the very record being written,
        // which covers overlapping copies.
        const HostBitmap* source = pool.Pick(in);
        const int32_t sx = in.Coordinate(), sy = in.Coordinate();
        const uint32_t code = CombineCode(in);
        return HostBitmapCombine(bitmap, x, y, w, h, source, sx, sy, code, in.Byte() < 0xF0 ? 0 : 1);
    }
    case kInvert: return HostBitmapInvert(bitmap, in.Byte() < 0xF0 ? 0 : 1);
    default: target = nullptr; return 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    static std::once_flag smaller;
    // Runs after Setup, because it starts from the limits in force and lowers just one of them.
    // The limits are process-wide, so once is enough.
    std::call_once(smaller, [] {
        // Small bitmaps keep each call cheap; larger sizes still reach the limit checks.
        toolkit::Limits limits = toolkit::GetLimits();
        limits.maxPixels = 1u << 20;
        toolkit::SetLimits(limits);
    });
    std::span<const uint8_t> bytes(data, size);
    const fuzz::Trailer trailer = fuzz::TakeTrailer(bytes);
    fuzz::ByteReader in(bytes);
    Pool pool;
    fuzz::ArmFaults(trailer);
    for (int i = 0; i < kMaxOperations && !in.empty(); ++i) {
        // There are 14 operations, so byte 20 gives 6, kPutPixel.
        const uint8_t op = in.Byte() % kOperationCount;
        // All three are taken because the record a call works on is known only once RunOne has
        // read it from the input.
        const std::array<Snapshot, kPoolSize> before = {Take(&pool.records[0]), Take(&pool.records[1]),
                                                        Take(&pool.records[2])};
        HostBitmap* target = nullptr;
        const int32_t status = RunOne(pool, in, op, target);
        for (const auto& record : pool.records)
            if (!fuzz::IsConsistent(record)) Finding("a record is inconsistent", op, status);
        if (status != 1 && target != nullptr) {
            const auto index = static_cast<size_t>(target - pool.records.data());
            if (!Same(before[index], Take(target))) Finding("failed but changed its bitmap", op, status);
        }
    }
    // The fault plan ends before the clean-up, so that no planned fault strikes while the pool is
    // being released.
    toolkit::ClearFaultPlan();
    pool.ReleaseAll();
    fuzz::RequireNothingHeld("fuzz_bitmap");
    return 0;
}
