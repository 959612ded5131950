// SPDX-License-Identifier: MIT
// What a `jpm render` run will do, worked out before any page is rendered:
// each input's pages and outputs, the usage problems that stop the run, and
// the files that fail as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <jpm/jpm.hpp>
#include "Inputs.h"
#include "OutputNames.h"
#include "PageRange.h"
#include "PageWriting.h"
#include "writers/ImageWriter.h"

namespace cli {

struct RenderSetup {
    std::string pattern;  // the output name, a folder already turned into its pattern
    bool folders = false; // outputs' folders are made as needed
    ImageFormat format = ImageFormat::Png;
    WriterOptions writerOptions;
    PageRange range;
    OutputSize size;      // what the pages are rendered at
    jpm::Settings settings{};
};

struct FilePlan {
    Input input;
    std::optional<jpm::Error> failure;    // the file cannot be rendered at all
    std::vector<uint32_t> pages;
    uint64_t pageBytes = 0;                // the pages make about this many bytes together
    uint64_t codedBytesPerPage = 0;        // the file's bytes shared among its pages held
    uint64_t largestPageMemory = 0;        // the most one of its pages is expected to take
    OutputPlan outputs;
    std::optional<jpm::Error> undelivered; // pages declared beyond those held
    std::string usage;                     // a problem of the command line, with usageSubject
    std::string usageSubject;
};

FilePlan PlanFile(const Input& input, const RenderSetup& setup);

}  // namespace cli
