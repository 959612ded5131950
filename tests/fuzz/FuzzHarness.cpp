// SPDX-License-Identifier: MIT
#include "FuzzHarness.h"

#include <sched.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "HostServices.h"
#include "toolkit/Toolkit.h"

namespace fuzz {
namespace {

std::filesystem::path g_tempDir;

// libFuzzer stops at 2 GiB of RSS; the toolkit refuses well before, and the
// sanitizers' shadow and the codecs' own buffers fit in what is left.
constexpr uint64_t kFuzzBudget = 384ull << 20;
constexpr uint64_t kFuzzPixels = 1ull << 24;
constexpr uint64_t kDocumentFuzzPixels = 1ull << 26;

void MakePrivateTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "jpmfuzz.XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so from here on pattern holds
    // the folder's real name.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("fuzz: mkdtemp");
        std::abort();
    }
    g_tempDir = pattern;
    setenv("TMPDIR", pattern.c_str(), 1);
    // Gone when the process ends normally, as libFuzzer's runs do.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_tempDir, ignored);
    });
}

void KeepToOneCore() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}

// A folder that cannot be opened sets error and gives the end iterator, so it counts as empty.
bool TempDirEmpty() {
    std::error_code error;
    return std::filesystem::directory_iterator(g_tempDir, error) ==
           std::filesystem::directory_iterator();
}

}  // namespace

void Setup() {
    static std::once_flag once;
    std::call_once(once, [] {
        toolkit::Limits limits;
        limits.maxMemory = kFuzzBudget;
        limits.maxPixels = kFuzzPixels;
        toolkit::SetLimits(limits);
        // One decoder thread, and one core for the toolkit's bands, keep runs
        // reproducible and cheap: coverage counters shared by many threads
        // make a large decode many times slower than on one.
        toolkit::SetDecoderThreads(1);
        KeepToOneCore();
        MakePrivateTempDir();
    });
}

void SetupWithDefaultLimits() {
    Setup();
    toolkit::Limits limits;
    // Instrumented for coverage, every pixel of a decode costs tens of
    // nanoseconds: a bitmap of the default 2^28 pixels (a few bytes of
    // codestream can declare one) takes longer than the fuzzer's time limit
    // for an input, while the released build draws it in a fraction of a
    // second. The memory budget stays the command's.
    limits.maxPixels = kDocumentFuzzPixels;
    toolkit::SetLimits(limits);
}

const std::filesystem::path& PrivateTempDir() { return g_tempDir; }

void RequireNothingHeld(const char* target) {
    toolkit::ClearFaultPlan();
    const bool blocks = !toolkit::HeldBlocks().empty();
    const bool bitmaps = toolkit::HeldBitmapBytes() != 0 || toolkit::HeldBitmapCount() != 0;
    const bool files = toolkit::OpenFileCount() != 0;
    const bool temps = !TempDirEmpty();
    // All four checks are made before this point, so one report names every kind of leftover
    // together.
    if (!blocks && !bitmaps && !files && !temps) return;
    std::fprintf(stderr, "%s: input left resources held:%s%s%s%s\n%s", target,
                 blocks ? " blocks" : "", bitmaps ? " bitmaps" : "", files ? " files" : "",
                 temps ? " temporary-files" : "", toolkit::DescribeHeld().c_str());
    if (temps) {
        for (const auto& entry : std::filesystem::directory_iterator(g_tempDir))
            std::fprintf(stderr, "  left behind: %s\n", entry.path().c_str());
    }
    // abort skips the atexit handler, so the temporary folder and the files listed above stay on
    // disk for inspection.
    std::abort();
}

// The registration points into the member copy, not the caller's span. bytes_ must stay declared
// before registration_: it is then built first and destroyed last.
MemoryFile::MemoryFile(std::span<const uint8_t> bytes)
    : bytes_(bytes.begin(), bytes.end()),
      registration_(toolkit::MemorySource(bytes_.data(), bytes_.size())) {}

// Example: the last bytes FF 92 05 01 give page -1, fault kind 2, depth choice 1, no page fitting,
// failing from then on, and nth = 1 + 5 + 256 = 262.
Trailer TakeTrailer(std::span<const uint8_t>& data) {
    Trailer trailer;
    if (data.size() < kTrailerSize) return trailer;
    const auto tail = data.last(kTrailerSize);
    data = data.first(data.size() - kTrailerSize);
    trailer.page = static_cast<int8_t>(tail[0]);
    const uint8_t kind = tail[1] & 0x0F;
    // ArmFaults casts the kind to the enum only when this is true, so values past the last kind
    // mean a run without faults.
    trailer.hasFault = kind < toolkit::kFaultKindCount;
    trailer.faultKind = kind;
    trailer.depthChoice = (tail[1] >> 4) & 0x03;
    trailer.fitPage = (tail[1] & 0x40) != 0;
    trailer.fromThenOn = (tail[1] & 0x80) != 0;
    // The added 1 makes the range 1 to 65536, as calls are counted from 1.
    trailer.nth = 1 + (static_cast<uint64_t>(tail[2]) | static_cast<uint64_t>(tail[3]) << 8);
    return trailer;
}

void ArmFaults(const Trailer& trailer) {
    if (!trailer.hasFault) {
        // Without this, a plan left from an earlier input would still be armed.
        toolkit::ClearFaultPlan();
        return;
    }
    toolkit::SetFaultPlan({static_cast<toolkit::FaultKind>(trailer.faultKind), trailer.nth,
                           trailer.fromThenOn});
}

uint8_t ByteReader::Byte() {
    if (data_.empty()) return 0;
    const uint8_t value = data_.front();
    data_ = data_.subspan(1);
    return value;
}

uint16_t ByteReader::U16() {
    // The high byte is read in its own statement because C++ does not fix the order in which the
    // operands of | are evaluated. Bytes 12 34 give 0x1234; a lone 12 gives 0x1200.
    const uint16_t high = Byte();
    return static_cast<uint16_t>(high << 8 | Byte());
}

uint32_t ByteReader::U32() {
    const uint32_t high = U16();
    return high << 16 | U16();
}

int32_t ByteReader::Coordinate() {
    static constexpr std::array<int32_t, 16> kExtremes = {
        -1, 0, 1, 2, 31, 32, 33, 255, 256, 4096, 65535, 65536, -65536,
        INT32_MAX, INT32_MIN, 1 << 30};
    const uint8_t b = Byte();
    // 0 to 239 stand for themselves; the top sixteen values index the table, so 0xF0 gives -1 and
    // 0xFE gives INT32_MIN.
    if (b < 0xF0) return b;
    return kExtremes[b & 0x0F];
}

std::span<const uint8_t> ByteReader::Rest() {
    const auto rest = data_;
    data_ = {};
    return rest;
}

bool IsConsistent(const HostBitmap& bitmap) {
    if ((bitmap.flags & kBitmapHasStorage) == 0) return true;
    const uint32_t depth = bitmap.bitsPerPixel;
    if (depth != 1 && depth != 8 && depth != 24) return false;
    if (bitmap.width < 1 || bitmap.height < 1) return false;
    // Rows are padded to 4 bytes: 17 pixels at 8 bits are 136 bits, (136 + 31) / 32 = 5 words, 20
    // bytes. The 64-bit product cannot wrap for a huge width.
    const uint64_t stride = (static_cast<uint64_t>(bitmap.width) * depth + 31) / 32 * 4;
    return bitmap.bytesPerLine == stride;
}

bool ReadEveryRow(HostBitmap& bitmap) {
    if (!IsConsistent(bitmap)) return false;
    if ((bitmap.flags & kBitmapHasStorage) == 0) return true;
    // Refused access is not an inconsistency, so it still returns true.
    if (HostBitmapAccess(&bitmap, 0) != 1) return true;
    std::vector<uint8_t> row(bitmap.bytesPerLine);
    for (int32_t y = 0; y < bitmap.height; ++y) {
        // Leaves the loop rather than the function, so the access taken above is still released.
        if (HostBitmapGetRow(&bitmap, row.data(), y, bitmap.bytesPerLine) < 1) break;
    }
    HostBitmapRelease(&bitmap, 1, 1);
    return true;
}

StatusCode ArmAndRunInfo(HostFileHandle handle, const Trailer& trailer, ImageInfo& info,
                         FilterCache& cache) {
    info = {};
    info.recordSize = kImageInfoSize;
    LoadOptions options{};
    options.recordSize = sizeof(LoadOptions);
    options.pageNumber = trailer.page;
    InfoRequest request{};
    request.fileHandle = handle;
    request.imageInfo = &info;
    request.filterCache = &cache;
    request.loadOptions = &options;
    // Armed last, so that nth counts from the start of fltInfo. A document left in cache is the
    // caller's to free.
    ArmFaults(trailer);
    return fltInfo(&request);
}

}  // namespace fuzz
