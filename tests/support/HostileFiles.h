// SPDX-License-Identifier: MIT
// Hostile documents described in a few lines each: what an attack on the
// reader found, kept as inputs the tests, the resource check and the fuzz
// corpus replay. Each is made here from its description, never stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct HostileFile {
    std::string name;         // file name without extension
    std::string description;  // what it declares against what it holds
    std::function<std::vector<uint8_t>()> build;
};

const std::vector<HostileFile>& HostileFiles();
const HostileFile& HostileFileNamed(const std::string& name);

// A 16384 x 16384 one-tile JPEG 2000 codestream whose packets are all empty.
std::vector<uint8_t> EmptyJ2k(uint32_t side);
// A progressive JPEG of three components holding only a DC scan of zeros.
std::vector<uint8_t> DcOnlyProgressiveJpeg(uint32_t side);

}  // namespace testsupport
