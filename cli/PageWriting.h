// SPDX-License-Identifier: MIT
// Moving a page from the library, or an image it made, into an image writer
// row by row, and telling apart what went wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <jpm/jpm.hpp>
#include "writers/ImageWriter.h"

namespace cli {

struct Outcome {
    enum class Kind { Written, ReadFailed, WriteFailed } kind = Kind::Written;
    jpm::Error readError;    // ReadFailed: the filter's or toolkit's status
    std::string writeError;  // WriteFailed: what the writer or the system said
    // The page was drawn without some of its objects: failed unless partial
    // pages were allowed, when it is Written and `partialWords` lists them.
    bool partial = false;
    std::string partialWords;
    bool ok() const { return kind == Kind::Written; }
    int ExitCode() const;

    static Outcome ReadFailed(jpm::Error error);
    static Outcome WriteFailed(std::string why);
};

// Prints the failure, if any: a read error under `source` ("FILE" or
// "FILE: page N"), a write error under `output`. Returns the exit code.
int ReportOutcome(const Outcome& outcome, std::string_view source, std::string_view output);

// The size a page is rendered at: all zero for its own.
struct OutputSize {
    uint32_t dpi = 0;     // the page at this resolution
    uint32_t width = 0;   // else fitting these sides (either may be 0)
    uint32_t height = 0;
};

// Renders `page` at its natural depth into the writer, as one page of it,
// at its own size or composed straight at `size`; the resolution written is
// the output's own.
// A page drawn without some of its objects fails unless `allowPartial`.
Outcome RenderPageInto(jpm::Document& document, uint32_t page, ImageWriter& writer,
                       const OutputSize& size = {}, bool allowPartial = false);
// Writes an image as one page.
Outcome WriteImageInto(const jpm::Image& image, ImageWriter& writer);

}  // namespace cli
