// SPDX-License-Identifier: MIT
// Statuses of the toolkit. Every call answers STATUS_SUCCESS (1) or one of
// these. None equals a filter status except -1 for no memory.
#pragma once

#include <cstdint>

namespace toolkit {

enum Status : int32_t {
    kSuccess = 1,
    kNoMemory = -1,            // allocation refused: overflow, budget, or the system
    kBadArgument = -1001,      // null record, wrong record size, bad size or mode
    kNoStorage = -1002,        // the bitmap holds no pixel storage
    kBadDepth = -1003,         // bits per pixel not 1, 8 or 24
    kOutOfBounds = -1004,      // rectangle, row or column outside the bitmap
    kUnknownOperation = -1005, // combine code or flag not known
    kOverBudget = -1006,       // memory budget would be exceeded
    kTooManyPixels = -1007,    // side or pixel-count limit exceeded
    kRowAccess = -1008,        // row access not opened, or already open
    kUnsupportedCoding = -1010,// data in no coding the toolkit decodes
    kDecodeFailed = -1011,     // the codec reported an error
    kTruncated = -1012,        // the data ended before the image did
    kSizeMismatch = -1013,     // decoded image differs from what the caller declared
    kFileOpen = -1021,         // file could not be opened
    kFileIo = -1022,           // read, write or seek failed
    kFaultInjected = -1030,    // failed on purpose by the fault plan
    kNotImplemented = -1099,
};

// A short phrase for any toolkit status; null for values that are not the toolkit's.
const char* StatusText(int32_t status);

}  // namespace toolkit
