// SPDX-License-Identifier: MIT
// What the generators need to know of an option beyond CLI11's getters.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace docs {

// Options and positionals a reader may see: hidden ones (no group) left out.
std::vector<const CLI::Option*> VisibleOptions(const CLI::App& command);
std::vector<const CLI::App*> Subcommands(const CLI::App& app);

bool IsFlag(const CLI::Option& option);
// The words a value is checked against ("png", "tiff", ...), from the
// {a,b,c} the membership check puts in the type name; empty otherwise.
std::vector<std::string> Choices(const CLI::Option& option);
// Whether the value may be a file name: plain text, or text checked as a
// path. Numbers and otherwise checked text (page ranges) are not.
bool TakesPath(const CLI::Option& option);
// "-o, --output" style names, short ones first.
std::vector<std::string> Spellings(const CLI::Option& option);

}  // namespace docs
