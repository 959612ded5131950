// SPDX-License-Identifier: MIT
// The filter linked into the program beside the library's static form: its
// entry points are taken as they are, nothing is loaded, and its host
// services are those of the program's one toolkit.
#include "FilterEntries.h"
#include "Library.h"

namespace libjpm {

Result<const FilterEntryPoints*> LoadFilter() {
    static constexpr FilterEntryPoints entries{fltInfo, fltLoad, fltGetStamp, fltFreeData};
    return &entries;
}

}  // namespace libjpm
