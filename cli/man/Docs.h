// SPDX-License-Identifier: MIT
// Manual pages and shell completion for `jpm`, made by walking the CLI11
// definitions that also give --help, so the three never disagree.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace docs {

struct ManPage {
    std::string fileName;  // jpm.1, jpm-render.1, ...
    std::string text;      // roff with the man macros
};

// One page for the command and one per subcommand.
std::vector<ManPage> ManPages(const CLI::App& app, const std::string& version);

// A bash completion script for the command's subcommands, options and values.
std::string BashCompletion(const CLI::App& app);

// `jpm --generate-man DIR` and `jpm --generate-completion FILE`, kept out of
// --help: the exit status when the arguments ask for one, else nothing.
std::optional<int> GenerateIfAsked(const CLI::App& app, int argc, char** argv);

}  // namespace docs
