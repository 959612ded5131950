// SPDX-License-Identifier: MIT
// Documents for the seed corpora and the robustness tests, built with the
// JPM writer: each box kind, collection shape, placement and object style.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SeedCodestreams.h"

namespace seeds {

// Named well-formed documents, every object coded with one of the set's codings.
Named Documents(const Set& set);

}  // namespace seeds
