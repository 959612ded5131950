// SPDX-License-Identifier: MIT
// The filter's entry points, as a host that links the filter in calls them
// (a host that loads the plug-in resolves the same names). Every result is
// 1 on success or a negative filter status.
#pragma once

#include "HostRecords.h"

extern "C" {
StatusCode fltInfo(InfoRequest* request);
StatusCode fltLoad(LoadRequest* request);
StatusCode fltGetStamp(StampRequest* request);
StatusCode fltFreeData(void* document, uint32_t flag);
}
