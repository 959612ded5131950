// SPDX-License-Identifier: MIT
// The order a batch's outputs are started in when several jobs share the
// run: the costliest first, so the long pages (scans, large greys) are
// under way while the cheap ones fill the cores beside them, instead of
// one begun last running alone at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cli {

// The indices of `costs`, costliest first; equal costs keep their order.
std::vector<size_t> CostliestFirst(std::span<const uint64_t> costs);

// What a page of a file is expected to cost to decode: its share of the
// file's coded bytes (the decoders' time follows the data they read).
uint64_t CodedBytesPerPage(uint64_t fileBytes, uint32_t pagesHeld);

}  // namespace cli
