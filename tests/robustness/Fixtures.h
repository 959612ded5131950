// SPDX-License-Identifier: MIT
// The documents every robustness test runs over: the writer-built catalogue
// of the seed corpora and, when it is there, the bundled sample.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace robust {

struct Fixture {
    std::string name;
    std::filesystem::path path;
};

const std::vector<Fixture>& Fixtures();
// The bundled sample's path, or empty when it has not been generated.
std::filesystem::path SamplePath();

}  // namespace robust
