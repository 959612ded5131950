// SPDX-License-Identifier: MIT
// A count, per thread, of combines that failed: the filter keeps only the
// status of a page's last combine, so an object lost earlier on the page
// shows only here.
#include "toolkit/Toolkit.h"

namespace {
thread_local uint32_t failedCombines = 0;
}

void toolkit::ResetFailedCombines() { failedCombines = 0; }
void toolkit::NoteFailedCombine() {
    if (failedCombines != UINT32_MAX) ++failedCombines;
}
uint32_t toolkit::FailedCombines() { return failedCombines; }
