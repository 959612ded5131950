// SPDX-License-Identifier: MIT
#include "StartOrder.h"

#include <algorithm>
#include <numeric>

namespace cli {

// Sorts indices rather than the costs themselves, so costs of 5, 9, 5 give the order 1, 0, 2; a
// file with no pages counts with all its bytes.
std::vector<size_t> CostliestFirst(std::span<const uint64_t> costs) {
    std::vector<size_t> order(costs.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::ranges::stable_sort(order, [&](size_t a, size_t b) { return costs[a] > costs[b]; });
    return order;
}

uint64_t CodedBytesPerPage(uint64_t fileBytes, uint32_t pagesHeld) {
    return pagesHeld == 0 ? fileBytes : fileBytes / pagesHeld;
}

}  // namespace cli
