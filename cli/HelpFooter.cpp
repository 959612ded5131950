// SPDX-License-Identifier: MIT
#include "HelpFooter.h"

namespace cli {

// Builds the text that closes a command's help: the examples in the order given, then the four
// exit codes, of which only 1 and 3 take their meaning from the caller.
std::string Footer(std::initializer_list<Example> examples, const char* readFailure,
                   const char* writeFailure) {
    std::string text = "Examples:\n";
    for (const Example& example : examples)
        text += std::string("  ") + example.command + "\n      " + example.effect + "\n";
    text += "\nExit status:\n"
            "  0  success\n"
            "  1  " + std::string(readFailure) + "\n"
            "  2  the command line is wrong: unknown options, bad values or names\n"
            "  3  " + std::string(writeFailure) + "\n";
    return text;
}

}  // namespace cli
