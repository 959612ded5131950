// SPDX-License-Identifier: MIT
#include "toolkit/Status.h"

namespace toolkit {

// Turns a status code into a short English phrase for messages. The phrases are string literals,
// so the pointer stays valid for the whole run and must not be freed.
const char* StatusText(int32_t status) {
    switch (status) {
        case kSuccess: return "success";
        case kNoMemory: return "no memory";
        case kBadArgument: return "bad argument";
        case kNoStorage: return "bitmap has no storage";
        case kBadDepth: return "unsupported bits per pixel";
        case kOutOfBounds: return "outside the bitmap";
        case kUnknownOperation: return "unknown operation";
        case kOverBudget: return "memory budget exceeded";
        case kTooManyPixels: return "image too large";
        case kRowAccess: return "row access not open or already open";
        case kUnsupportedCoding: return "unsupported coding";
        case kDecodeFailed: return "decoding failed";
        case kTruncated: return "data truncated";
        case kSizeMismatch: return "decoded image differs from the declared one";
        case kFileOpen: return "file could not be opened";
        case kFileIo: return "file read, write or seek failed";
        case kFaultInjected: return "failed by the fault plan";
        case kNotImplemented: return "not implemented";
        // A value without a case gives null, not a generic phrase, so callers must test the result
        // before printing it. A new status code ends up here until it is given a case above.
        default: return nullptr;
    }
}

}  // namespace toolkit
