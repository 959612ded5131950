// SPDX-License-Identifier: MIT
// One code for a bad argument: whichever layer refuses it (the library, or
// the toolkit asked for a bitmap of a page that has no pixels), a caller
// meets JPM_ERR_BAD_ARGUMENT and its words.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "JpmWriter.h"
#include <jpm/jpm.h>

namespace {

namespace ts = testsupport;

// A document whose one page declares a width of 0.
std::vector<uint8_t> PageOfNoWidth() {
    ts::DocumentSpec spec;
    spec.pages = {ts::PageSpec{.width = 0, .height = 12}};
    return ts::BuildJpm(spec).bytes;
}

TEST(BadArgument, EveryLayerGivesTheOneCode) {
    const std::vector<uint8_t> bytes = PageOfNoWidth();
    jpm_document* document = nullptr;
    ASSERT_EQ(jpm_open_memory(bytes.data(), bytes.size(), nullptr, &document), JPM_OK) << jpm_open_error();
    jpm_image image{};
    // Refused by the toolkit: a page bitmap of no pixels.
    EXPECT_EQ(jpm_render_image(document, 1, nullptr, &image), JPM_ERR_BAD_ARGUMENT);
    EXPECT_STREQ(jpm_strerror(JPM_ERR_BAD_ARGUMENT), jpm_strerror(jpm_render_image(document, 1, nullptr, &image)));
    // Refused by the library: no image to fill.
    EXPECT_EQ(jpm_render_image(document, 1, nullptr, nullptr), JPM_ERR_BAD_ARGUMENT);
    jpm_close(document);
    EXPECT_EQ(jpm_render_image(nullptr, 1, nullptr, &image), JPM_ERR_BAD_ARGUMENT);
}

TEST(BadArgument, OldNamesAreTheOneCode) {
    EXPECT_EQ(JPM_ERR_NULL_ARGUMENT, JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(JPM_ERR_TOOLKIT_ARGUMENT, JPM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(JPM_ERR_BAD_ARGUMENT, -2010);
}

}  // namespace
