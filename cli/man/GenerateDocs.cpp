// SPDX-License-Identifier: MIT
// The hidden generation switches of `jpm`, used by the build to write the
// manual pages and the completion script.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "Docs.h"

namespace docs {
namespace {

// Answers the generation switches, turning each into files and an exit status. GenerateIfAsked
// looks for them in the first argument alone and gives nothing when neither is there, so that main
// goes on to its usual parsing. A wrong number of arguments gives 2 and a failed write 1;
// WriteManPages stops at the first page that fails and leaves the earlier ones in place.
bool WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a late write error shows in the stream before it is tested.
    out.close();
    if (out) return true;
    std::fprintf(stderr, "jpm: cannot write %s\n", path.c_str());
    return false;
}

int WriteManPages(const CLI::App& app, const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::fprintf(stderr, "jpm: cannot make %s: %s\n", directory.c_str(), error.message().c_str());
        return 1;
    }
    for (const auto& page : ManPages(app, JPM_VERSION))
        if (!WriteFile(directory / page.fileName, page.text)) return 1;
    return 0;
}

}  // namespace

std::optional<int> GenerateIfAsked(const CLI::App& app, int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view request = argv[1];
    if (request != "--generate-man" && request != "--generate-completion") return std::nullopt;
    if (argc != 3) {
        std::fprintf(stderr, "jpm: %s takes one path\n", argv[1]);
        return 2;
    }
    if (request == "--generate-man") return WriteManPages(app, argv[2]);
    return WriteFile(argv[2], BashCompletion(app)) ? 0 : 1;
}

}  // namespace docs
