// SPDX-License-Identifier: MIT
#include "OptionFacts.h"

namespace docs {

// Reads CLI11 commands and options: the first two functions filter on the group name, and Choices
// and TakesPath parse the type-name string, so they depend on how that string is worded.
std::vector<const CLI::Option*> VisibleOptions(const CLI::App& command) {
    return command.get_options(
        [](const CLI::Option* option) { return !option->get_group().empty(); });
}

std::vector<const CLI::App*> Subcommands(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App* command) { return !command->get_group().empty(); });
}

bool IsFlag(const CLI::Option& option) {
    return !option.get_positional() && option.get_items_expected_max() == 0;
}

// "TEXT:{png, tiff}" gives "png" and "tiff". Spaces are dropped wherever they stand, even inside a
// word.
std::vector<std::string> Choices(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    const auto open = type.find('{');
    // With no '{' this search starts at npos and finds nothing either; the check below must come
    // before substr.
    const auto close = type.find('}', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    std::vector<std::string> words;
    std::string word;
    for (const char c : type.substr(open + 1, close - open - 1)) {
        if (c == ',') {
            words.push_back(word);
            word.clear();
        } else if (c != ' ') {
            word += c;
        }
    }
    // No comma follows the last word, so it is added here; "{}" adds nothing.
    if (!word.empty()) words.push_back(word);
    return words;
}

bool TakesPath(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    // Compared whole, so "TEXT" with a check appended must match a path suffix below.
    if (type == "TEXT") return true;
    for (const char* path : {":FILE", ":PATH", ":DIR"})
        if (type.find(path) != std::string::npos) return true;
    return false;
}

std::vector<std::string> Spellings(const CLI::Option& option) {
    std::vector<std::string> names;
    for (const auto& name : option.get_snames()) names.push_back("-" + name);
    for (const auto& name : option.get_lnames()) names.push_back("--" + name);
    return names;
}

}  // namespace docs
