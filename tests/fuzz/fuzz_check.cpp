// SPDX-License-Identifier: MIT
// The structure reader and the checker on any bytes: every box walked,
// every object decoded, every problem described, nothing left held.
#include <cstdio>
#include <cstdlib>

#include "FuzzHarness.h"
#include "structure/Check.h"
#include "structure/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    {
        const std::span<const uint8_t> bytes(data, size);
        const auto document = jpm::structure::Check(bytes);
        for (const auto& box : document.boxes) {
            if (box.offset > size || box.length > size - box.offset || box.contentOffset > box.offset + box.length) {
                std::fprintf(stderr, "fuzz_check: box \"%s\" at %llu outside the input\n", box.type.c_str(),
                             static_cast<unsigned long long>(box.offset));
                std::abort();
            }
        }
        for (const auto& page : document.pages) (void)jpm::structure::ToJson(page).dump();
        for (const auto& problem : document.problems) (void)jpm::structure::ToJson(problem).dump();
    }
    fuzz::RequireNothingHeld("fuzz_check");
    return 0;
}
