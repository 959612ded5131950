// SPDX-License-Identifier: MIT
#include "Suggest.h"

#include <algorithm>
#include <vector>

namespace cli {

// Measures how far a typed word is from each candidate and picks the single nearest within a limit
// that grows with the word. Nearest calls EditDistance only for candidates the word does not
// begin.
size_t EditDistance(std::string_view a, std::string_view b) {
    // Optimal string alignment: three rows of the table suffice.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            // A swap of neighbours adds one edit to the row two above: "ab" to "ba" costs 1, not
            // 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // The two swaps rotate the rows; current gets the oldest, which the next pass overwrites.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::optional<std::string> Nearest(std::string_view word, std::span<const std::string> candidates) {
    if (word.empty()) return std::nullopt;
    const size_t allowed = std::max<size_t>(1, word.size() / 3);
    std::optional<std::string> best;
    // One past the limit, so that only candidates within it can win: six letters allow 2 edits and
    // start this at 3.
    size_t bestDistance = allowed + 1;
    bool tied = false;
    for (const std::string& candidate : candidates) {
        // "rend" for "render": a beginning is as good as one edit.
        const size_t distance = candidate.starts_with(word) ? 1 : EditDistance(word, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
            tied = false;
        } else if (distance == bestDistance) {
            tied = true;
        }
    }
    if (tied) return std::nullopt;
    return best;
}

}  // namespace cli
