// SPDX-License-Identifier: MIT
// The problems a document lists: a file can hold one per box, so past the
// limit they are only counted, and one closing problem tells how many more
// there are (an error when any of them is).
#pragma once

#include "structure/Structure.h"

namespace jpm::structure::detail {

void AddProblem(Document& document, Problem problem);
// Appends the closing problem, when some are not listed.
void CloseProblems(Document& document);
// Takes the closing problem off again, so that more can be added.
void ReopenProblems(Document& document);

}  // namespace jpm::structure::detail
