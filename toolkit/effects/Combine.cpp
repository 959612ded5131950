// HostBitmapCombine: not written yet.
#include "BitmapStore.h"
#include "HostServices.h"
#include "toolkit/Status.h"

// Fails every call with kNotImplemented before looking at any argument, so neither bitmap is read
// or changed.
extern "C" StatusCode HostBitmapCombine(HostBitmap*, int32_t, int32_t, int32_t, int32_t,
                                        const HostBitmap*, int32_t, int32_t, uint32_t, uint32_t) {
    return toolkit::kNotImplemented;
}
