// SPDX-License-Identifier: MIT
// The closing part of every command's --help, which the manual pages also
// take apart into their EXAMPLES and EXIT STATUS sections: under "Examples:"
// a command at two spaces, what it does at six; under "Exit status:" a code
// and its meaning.
#pragma once

#include <initializer_list>
#include <string>

namespace cli {

struct Example {
    const char* command;
    const char* effect;
};

std::string Footer(std::initializer_list<Example> examples, const char* readFailure,
                   const char* writeFailure = "an output could not be written");

}  // namespace cli
