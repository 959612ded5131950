// SPDX-License-Identifier: MIT
#include "Problems.h"

#include <string>
#include <utility>

namespace jpm::structure::detail {

// Keeps the problem list within its limit: AddProblem counts what does not fit, CloseProblems
// turns the count into one last entry, and ReopenProblems removes that entry.
void AddProblem(Document& document, Problem problem) {
    if (document.problems.size() < document.mostListedProblems) {
        document.problems.push_back(std::move(problem));
        return;
    }
    ++document.unlistedProblems;
    document.unlistedError |= !problem.warning;
}

void CloseProblems(Document& document) {
    if (document.unlistedProblems == 0) return;
    const uint64_t more = document.unlistedProblems;
    document.problems.push_back({std::to_string(more) + (more == 1 ? " more problem is" : " more problems are") +
                                     " not listed" + (document.unlistedError ? ", errors among them" : ""),
                                 0, -1, -1, "", 0, !document.unlistedError});
}

void ReopenProblems(Document& document) {
    // The counts stay as they are, so the next closing problem covers earlier and later ones
    // together.
    if (document.unlistedProblems > 0 && !document.problems.empty()) document.problems.pop_back();
}

}  // namespace jpm::structure::detail
