// SPDX-License-Identifier: MIT
// Writes every hostile document into a folder, one .jpm each, and lists
// them with their descriptions: make_hostile_files <folder> [name...]
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "HostileFiles.h"
#include "JpmWriter.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_hostile_files <folder> [name...]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::set<std::string> wanted(argv + 2, argv + argc);
    for (const testsupport::HostileFile& file : testsupport::HostileFiles()) {
        if (!wanted.empty() && !wanted.count(file.name)) continue;
        const auto bytes = file.build();
        testsupport::WriteFile(folder / (file.name + ".jpm"), bytes);
        std::printf("%-28s %9zu bytes  %s\n", file.name.c_str(), bytes.size(),
                    file.description.c_str());
    }
    return 0;
}
