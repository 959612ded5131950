// SPDX-License-Identifier: MIT
// The order a batch's outputs start in: costliest first, ties in input
// order; a page's cost is its share of its file's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "StartOrder.h"

namespace {

struct OrderCase {
    const char* name;
    std::vector<uint64_t> costs;
    std::vector<size_t> order;
};

TEST(StartOrder, CostliestFirstTiesKeepInputOrder) {
    const OrderCase cases[] = {
        {"none", {}, {}},
        {"one", {7}, {0}},
        {"already descending", {9, 5, 1}, {0, 1, 2}},
        {"ascending", {1, 5, 9}, {2, 1, 0}},
        {"a scan among small pages", {150, 150, 1300, 150, 3600}, {4, 2, 0, 1, 3}},
        {"pages of one file keep their order", {4, 4, 4, 4}, {0, 1, 2, 3}},
        {"ties after a larger one", {2, 8, 2, 8, 0}, {1, 3, 0, 2, 4}},
    };
    for (const OrderCase& c : cases) EXPECT_EQ(cli::CostliestFirst(c.costs), c.order) << c.name;
}

TEST(StartOrder, APageCostsItsShareOfTheFile) {
    struct Case {
        uint64_t fileBytes;
        uint32_t pages;
        uint64_t perPage;
    };
    const Case cases[] = {{1'559'767, 10, 155'976}, {3'634'331, 1, 3'634'331}, {9, 4, 2}, {0, 3, 0}, {500, 0, 500}};
    for (const Case& c : cases)
        EXPECT_EQ(cli::CodedBytesPerPage(c.fileBytes, c.pages), c.perPage) << c.fileBytes << " / " << c.pages;
}

}  // namespace
