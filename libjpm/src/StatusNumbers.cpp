// SPDX-License-Identifier: MIT
// jpm.h writes every status as a number of its own, so that a C program sees
// plain values; here each is tied to the layer that gives it. The filter's
// one positive failure is public as its negative, and the three layers'
// codes for a bad argument are public as one.
#include "HostFormats.h"
#include "Library.h"
#include "jpm/jpm.h"
#include "toolkit/Status.h"

namespace {

using namespace host::filter_status;

constexpr bool Same(jpm_status given, toolkit::Status from) { return int32_t{given} == int32_t{from}; }

static_assert(JPM_ERR_NO_MEMORY == STATUS_NO_MEMORY && Same(JPM_ERR_NO_MEMORY, toolkit::kNoMemory));
static_assert(JPM_ERR_TEMP_WRITE == STATUS_FILE_WRITE);
static_assert(JPM_ERR_TRUNCATED == STATUS_FILE_READ);
static_assert(JPM_ERR_NOT_JPM == STATUS_BAD_FORMAT);
static_assert(JPM_ERR_CANNOT_OPEN == STATUS_FILE_OPEN);
static_assert(JPM_ERR_NO_THUMBNAIL == STATUS_NO_STAMP);
static_assert(JPM_ERR_PAGE_NOT_FOUND == STATUS_PAGE_NOT_FOUND);
static_assert(JPM_ERR_NOT_CODESTREAM == -STATUS_NOT_CODESTREAM);

static_assert(Same(JPM_ERR_NO_STORAGE, toolkit::kNoStorage));
static_assert(Same(JPM_ERR_BAD_DEPTH, toolkit::kBadDepth));
static_assert(Same(JPM_ERR_OUT_OF_BOUNDS, toolkit::kOutOfBounds));
static_assert(Same(JPM_ERR_OVER_BUDGET, toolkit::kOverBudget));
static_assert(Same(JPM_ERR_TOO_MANY_PIXELS, toolkit::kTooManyPixels));
static_assert(Same(JPM_ERR_UNSUPPORTED_CODING, toolkit::kUnsupportedCoding));
static_assert(Same(JPM_ERR_DECODE_FAILED, toolkit::kDecodeFailed));
static_assert(Same(JPM_ERR_DATA_TRUNCATED, toolkit::kTruncated));
static_assert(Same(JPM_ERR_SIZE_MISMATCH, toolkit::kSizeMismatch));
static_assert(Same(JPM_ERR_FILE_OPEN, toolkit::kFileOpen));
static_assert(Same(JPM_ERR_FILE_IO, toolkit::kFileIo));
static_assert(Same(JPM_ERR_NOT_IMPLEMENTED, toolkit::kNotImplemented));

// The success values differ: the filter and toolkit give 1, the library 0.
static_assert(STATUS_SUCCESS == int32_t{toolkit::kSuccess} && JPM_OK == 0);

// A C enum of these values has the size of an int on every ABI the library
// is built for, so functions returning it keep the calling convention of int.
static_assert(sizeof(jpm_status) == sizeof(int));

}  // namespace

namespace libjpm {

jpm_status PublicStatus(int32_t status) {
    if (status == STATUS_SUCCESS) return JPM_OK;
    if (status == STATUS_NULL_ARGUMENT || status == int32_t{toolkit::kBadArgument}) return JPM_ERR_BAD_ARGUMENT;
    if (status > 0) return static_cast<jpm_status>(-status);
    return static_cast<jpm_status>(status);
}

}  // namespace libjpm
