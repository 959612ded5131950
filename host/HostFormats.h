// SPDX-License-Identifier: MIT
// The numbers the filter and its host agree on beyond the records' layout:
// the decoder formats of codings without a header of their own, and the
// filter's statuses. Both sides, and the library's public statuses, take
// them from here.
#pragma once

#include <cstdint>
#include <iterator>

#include "HostRecords.h"

namespace host {

// Decode-settings formats, by the compression type an object's image header
// stores (0 uncompressed, 1 MH, 2 MR, 3 MMR, 4 JBIG). The other codings carry
// a header the decoder identifies them by, and have no format.
inline constexpr uint32_t kFormatUncompressed = 153;
inline constexpr uint32_t kFormatMh = 66;
inline constexpr uint32_t kFormatMr = 67;
inline constexpr uint32_t kFormatMmr = 68;
inline constexpr uint32_t kFormatJbig = 115;
inline constexpr uint32_t kFormatOfCompression[] = {kFormatUncompressed, kFormatMh, kFormatMr,
                                                    kFormatMmr, kFormatJbig};
inline constexpr uint32_t kCompressionTypesWithFormat = 5;
static_assert(std::size(kFormatOfCompression) == kCompressionTypesWithFormat);

// The format of a compression type; 0 for types identified by their data.
constexpr uint32_t FormatOfCompression(uint32_t compressionType) {
    return compressionType < kCompressionTypesWithFormat ? kFormatOfCompression[compressionType] : 0;
}

// The filter's statuses. A host status the filter meets passes through it
// unchanged; -1 means no memory on both sides.
namespace filter_status {
inline constexpr StatusCode STATUS_SUCCESS = 1;
inline constexpr StatusCode STATUS_NO_MEMORY = -1;
inline constexpr StatusCode STATUS_FILE_WRITE = -5;
inline constexpr StatusCode STATUS_FILE_READ = -7;
inline constexpr StatusCode STATUS_BAD_FORMAT = -9;
inline constexpr StatusCode STATUS_NULL_ARGUMENT = -13;
inline constexpr StatusCode STATUS_FILE_OPEN = -14;
inline constexpr StatusCode STATUS_NO_STAMP = -65;
inline constexpr StatusCode STATUS_PAGE_NOT_FOUND = -310;
inline constexpr StatusCode STATUS_NOT_CODESTREAM = 592;  // positive, still a failure
}  // namespace filter_status

}  // namespace host
