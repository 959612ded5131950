// SPDX-License-Identifier: MIT
// Memory a codec library allocates on its own, taken from the budget for
// as long as a decode runs, so that the budget bounds the whole process and
// not only the bitmaps and blocks the toolkit hands out.
#pragma once

#include <cstdint>

#include "Ledger.h"

namespace toolkit::codecs {

class Workspace {
public:
    explicit Workspace(uint64_t bytes) : bytes_(bytes), held_(detail::ReserveBytes(bytes)) {}
    ~Workspace() {
        if (held_) detail::ReturnBytes(bytes_);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    bool held() const { return held_; }

private:
    uint64_t bytes_;
    bool held_;
};

}  // namespace toolkit::codecs
