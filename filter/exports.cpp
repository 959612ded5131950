// SPDX-License-Identifier: MIT
// The library's face towards the host: null checks, then the operations.
#include "Common/Jpm.h"

using namespace fltjpm;

extern "C" {

FLT_EXPORT StatusCode fltInfo(InfoRequest* request) {
    return request ? GetInfo(request) : STATUS_NULL_ARGUMENT;
}

FLT_EXPORT StatusCode fltLoad(LoadRequest* request) {
    return request ? LoadPage(request) : STATUS_NULL_ARGUMENT;
}

FLT_EXPORT StatusCode fltGetStamp(StampRequest* request) {
    return request ? GetStamp(request) : STATUS_NULL_ARGUMENT;
}

// A non-zero flag is the host's and releases nothing.
FLT_EXPORT StatusCode fltFreeData(void* document, uint32_t flag) {
    if (flag == 0 && document != nullptr) FreeDocument(static_cast<JpmDocument*>(document));
    return STATUS_SUCCESS;
}

// Nothing to set up or tear down: the filter keeps no global state.
FLT_EXPORT int32_t fltLibraryEntry(void*, uint32_t, void*) { return 1; }

}  // extern "C"
