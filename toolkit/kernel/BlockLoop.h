// SPDX-License-Identifier: MIT
// Loops over whole rows in fixed-size blocks. A block of known length lets
// the compiler vectorise the body even under its cheapest cost model (the
// default at -O2); the tail runs element by element. Bodies must not depend
// on one another within a block: rows are read from one buffer and written
// to another, or updated in place element by element.
#pragma once

#include <cstddef>

// Page-sized loops are also built for AVX2 and the build to run is chosen
// when the library loads. Not under ThreadSanitizer: the choice runs before
// its runtime is up, and instrumented, it crashes there.
#if defined(__SANITIZE_THREAD__)
#define JPM_NO_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define JPM_NO_CLONES
#endif
#endif
#ifdef JPM_NO_CLONES
#define JPM_ALSO_AVX2
#else
#define JPM_ALSO_AVX2 [[gnu::target_clones("avx2", "default")]]
#endif

namespace toolkit::detail {

template <size_t Block = 32, typename Body>
inline void ForEachBlocked(size_t count, Body body) {
    size_t i = 0;
    for (; i + Block <= count; i += Block) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
        for (size_t k = 0; k < Block; ++k) body(i + k);
    }
    for (; i < count; ++i) body(i);
}

}  // namespace toolkit::detail
