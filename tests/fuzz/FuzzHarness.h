// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz targets: the filter's entry points, inputs held
// in memory under a name the filter opens, options taken from an input's trailing bytes, and the
// check that an input left nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "FilterEntries.h"
#include "HostRecords.h"
#include "toolkit/Sources.h"

namespace fuzz {

// Once per process: a budget below libFuzzer's memory limit so that bombs fail
// through the toolkit's own checks, and a private temporary folder.
void Setup();
// Setup, then the toolkit's default limits, as the command runs with, but
// for bitmaps of at most 2^26 pixels.
void SetupWithDefaultLimits();

// The folder $TMPDIR points at; the stamp path creates its files there.
const std::filesystem::path& PrivateTempDir();

// Aborts, naming what is held, when a block, bitmap storage, an open file or
// a temporary file outlived the input. Clears the fault plan first.
void RequireNothingHeld(const char* target);

// An input held in memory and registered with the toolkit's file layer, so
// the filter's open-by-name paths read it without touching the disk.
class MemoryFile {
public:
    explicit MemoryFile(std::span<const uint8_t> bytes);
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const char16_t* name() const { return registration_.name().c_str(); }

private:
    std::vector<uint8_t> bytes_;
    toolkit::SourceRegistration registration_;
};

// Options packed into an input's last bytes, so the fuzzer mutates them with
// the data: [page][fault kind | depth | mode][nth low][nth high].
struct Trailer {
    int32_t page = 1;
    bool hasFault = false;
    int faultKind = 0;
    bool fromThenOn = false;
    uint64_t nth = 1;
    int depthChoice = 0;  // 0 from the file's information, 1, 2, 3: 1, 8, 24 bits
    bool fitPage = false;  // render the whole page scaled to a smaller target
};
inline constexpr size_t kTrailerSize = 4;
// Splits the trailer off; short inputs keep every byte and get the defaults.
Trailer TakeTrailer(std::span<const uint8_t>& data);
// Arms the toolkit's fault plan the trailer describes, if any.
void ArmFaults(const Trailer& trailer);

// Asks fltInfo about the trailer's page of an open file, with the trailer's
// fault plan armed for the call (and left armed: the caller clears it).
StatusCode ArmAndRunInfo(HostFileHandle handle, const Trailer& trailer, ImageInfo& info,
                         FilterCache& cache);

// Reads values off the front of an input; past the end it gives zeros.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
    bool empty() const { return data_.empty(); }
    uint8_t Byte();
    uint16_t U16();
    uint32_t U32();
    // Mostly small values with now and then an extreme one.
    int32_t Coordinate();
    std::span<const uint8_t> Rest();

private:
    std::span<const uint8_t> data_;
};

// Touches every byte of a bitmap's rows through row access, so a record that
// claims more storage than it has shows up under the address sanitizer.
// Returns false when the record's fields are inconsistent.
bool ReadEveryRow(HostBitmap& bitmap);

// True when a record with storage has a usable size, depth and stride.
bool IsConsistent(const HostBitmap& bitmap);

}  // namespace fuzz
