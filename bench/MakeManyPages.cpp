// SPDX-License-Identifier: MIT
// Writes a document of N empty 8 x 8 pages, for the many-page benchmark:
// jpm_manypages N OUT.jpm
#include <cstdio>
#include <cstdlib>

#include "JpmWriter.h"

int main(int argc, char** argv) {
    if (argc != 3) return std::fprintf(stderr, "usage: jpm_manypages N OUT.jpm\n"), 2;
    const long pages = std::strtol(argv[1], nullptr, 10);
    if (pages < 1 || pages > 1000000) return std::fprintf(stderr, "jpm_manypages: bad page count\n"), 2;
    testsupport::DocumentSpec spec;
    spec.pages.assign(static_cast<size_t>(pages), testsupport::PageSpec{.width = 8, .height = 8});
    testsupport::WriteFile(argv[2], testsupport::BuildJpm(spec).bytes);
    return 0;
}
