// SPDX-License-Identifier: MIT
// A bash completion script from the command's CLI11 definitions: the
// subcommands, each one's options, the words an option's value is checked
// against, file names where a file goes and nothing where a number does.
#include <sstream>

#include "Docs.h"
#include "OptionFacts.h"

namespace docs {
namespace {

// Writes the bash script as text, from words gathered off the command definitions. The script
// first looks for a subcommand among the words already typed, then enters that subcommand's arm,
// or the empty one that offers subcommands and global options. Within a subcommand, the arms from
// ValueCases answer for a word that follows an option with a value and return; otherwise a leading
// hyphen brings the options and anything else brings file names.
std::string Join(const std::vector<std::string>& words, const std::string& separator = " ") {
    std::string joined;
    for (const auto& word : words) joined += (joined.empty() ? "" : separator) + word;
    return joined;
}

// A `case` pattern matching any of the words.
std::string Pattern(const std::vector<std::string>& words) { return Join(words, "|"); }

std::vector<std::string> OptionWords(const CLI::App& command) {
    std::vector<std::string> words;
    for (const auto* option : VisibleOptions(command))
        if (!option->get_positional())
            for (const auto& spelling : Spellings(*option)) words.push_back(spelling);
    return words;
}

// `case $prev in` arms for the options that take a value.
void ValueCases(std::ostringstream& script, const CLI::App& command) {
    for (const auto* option : VisibleOptions(command)) {
        // The word after a flag is not its value, so a flag gets no arm and completion goes on as
        // usual.
        if (option->get_positional() || IsFlag(*option)) continue;
        script << "            " << Pattern(Spellings(*option)) << ")\n";
        if (const auto choices = Choices(*option); !choices.empty())
            script << "                COMPREPLY=($(compgen -W \"" << Join(choices)
                   << "\" -- \"$cur\"))\n";
        else if (TakesPath(*option))
            script << "                COMPREPLY=($(compgen -f -- \"$cur\"))\n";
        // Written for every option handled here, so one with neither fixed words nor a path leaves
        // COMPREPLY empty instead of falling through to file names.
        script << "                return ;;\n";
    }
}

}  // namespace

std::string BashCompletion(const CLI::App& app) {
    // The name jpm gives the shell function _jpm.
    const std::string function = "_" + app.get_name();
    std::vector<std::string> commands;
    for (const auto* command : Subcommands(app)) commands.push_back(command->get_name());

    std::ostringstream script;
    // The script's loop starts at 1 to pass over the program's name and stops before the word
    // being typed, so a half-typed subcommand is still completed from the list.
    script << "# bash completion for " << app.get_name()
           << ", generated from its option definitions\n"
           << function << "() {\n"
           << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           << "    local command= i\n"
           << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           << "        case ${COMP_WORDS[i]} in\n"
           << "            " << Pattern(commands) << ") command=${COMP_WORDS[i]}; break ;;\n"
           << "        esac\n"
           << "    done\n"
           << "    COMPREPLY=()\n"
           << "    case $command in\n"
           << "    '')\n"
           << "        COMPREPLY=($(compgen -W \"" << Join(commands) << " " << Join(OptionWords(app))
           << "\" -- \"$cur\"))\n"
           << "        ;;\n";
    for (const auto* command : Subcommands(app)) {
        script << "    " << command->get_name() << ")\n"
               << "        case $prev in\n";
        ValueCases(script, *command);
        script << "        esac\n"
               << "        if [[ $cur == -* ]]; then\n"
               << "            COMPREPLY=($(compgen -W \"" << Join(OptionWords(*command))
               << "\" -- \"$cur\"))\n"
               << "        else\n"
               << "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
               << "        fi\n"
               << "        ;;\n";
    }
    // With -o filenames bash treats the replies as file names, for instance adding a slash to
    // directories; bashdefault is tried when there are no replies.
    script << "    esac\n"
           << "}\n"
           << "complete -o filenames -o bashdefault -F " << function << " " << app.get_name() << "\n";
    return script.str();
}

}  // namespace docs
