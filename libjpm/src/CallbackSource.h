// SPDX-License-Identifier: MIT
// A toolkit source over a caller's read, seek and size callbacks.
#pragma once

#include <memory>

#include "jpm/jpm.h"
#include "toolkit/Sources.h"

namespace libjpm {

std::shared_ptr<toolkit::Source> MakeCallbackSource(const jpm_source& source);

}  // namespace libjpm
