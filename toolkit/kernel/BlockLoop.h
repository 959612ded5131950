// Loops over whole rows in fixed-size blocks. A block of known length lets
// the compiler vectorise the body even under its cheapest cost model (the
// default at -O2); the tail runs element by element. Bodies must not depend
// on one another within a block: rows are read from one buffer and written
// to another, or updated in place element by element.
#pragma once

#include <cstddef>

namespace toolkit::detail {

template <size_t Block = 32, typename Body>
inline void ForEachBlocked(size_t count, Body body) {
    size_t i = 0;
    for (; i + Block <= count; i += Block) {
#pragma GCC ivdep
        for (size_t k = 0; k < Block; ++k) body(i + k);
    }
    for (; i < count; ++i) body(i);
}

}  // namespace toolkit::detail
