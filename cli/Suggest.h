// SPDX-License-Identifier: MIT
// The nearest known word to a mistyped one, for "did you mean" hints.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cli {

// Edits (insertions, deletions, substitutions, swaps of neighbours) that
// turn one word into the other.
size_t EditDistance(std::string_view a, std::string_view b);

// The candidate fewest edits away, when it is close enough to be what was
// meant (at most a third of the word, and at least one edit allowed), or
// that the word begins. Nothing otherwise, or when two are equally near.
std::optional<std::string> Nearest(std::string_view word, std::span<const std::string> candidates);

}  // namespace cli
