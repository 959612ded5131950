// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "Suggest.h"

namespace {

// Pins down the edit count between two words, where swapping two neighbouring letters is one edit
// and not two, and the choice of the closest command, which yields nothing when no candidate
// stands out.
TEST(EditDistance, CountsEachKindOfEdit) {
    EXPECT_EQ(cli::EditDistance("render", "render"), 0u);
    EXPECT_EQ(cli::EditDistance("rendr", "render"), 1u);    // insertion
    EXPECT_EQ(cli::EditDistance("renderr", "render"), 1u);  // deletion
    EXPECT_EQ(cli::EditDistance("rander", "render"), 1u);   // substitution
    EXPECT_EQ(cli::EditDistance("redner", "render"), 1u);   // neighbours swapped
    EXPECT_EQ(cli::EditDistance("", "info"), 4u);
    // Four substitutions and one deletion, as no letters line up.
    EXPECT_EQ(cli::EditDistance("stamp", "info"), 5u);
}

TEST(Nearest, NamesOnlyAClearWinner) {
    const std::vector<std::string> commands{"info", "render", "stamp", "thumbnail"};
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
        {"rendr", "render"}, {"ifno", "info"},       {"stmap", "stamp"},   {"thumb", "thumbnail"},
        {"thumbnial", "thumbnail"}, {"bogus", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(cli::Nearest(word, commands), expected) << word;
    // "cot" is one substitution from both words, and a tie gives no suggestion.
    const std::vector<std::string> twins{"cat", "cut"};
    EXPECT_EQ(cli::Nearest("cot", twins), std::nullopt);
}

}  // namespace
