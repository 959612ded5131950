// Moving a page from the filter, or a bitmap from the toolkit, into an image
// writer row by row, and telling apart what went wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/FilterHost.h"
#include "writers/ImageWriter.h"

namespace cli {

struct Outcome {
    enum class Kind { Written, ReadFailed, WriteFailed } kind = Kind::Written;
    jpm::Error readError;    // ReadFailed: the filter's or toolkit's status
    std::string writeError;  // WriteFailed: what the writer or the system said
    bool ok() const { return kind == Kind::Written; }
    int ExitCode() const;

    static Outcome ReadFailed(jpm::Error error);
    static Outcome WriteFailed(std::string why);
};

// Prints the failure, if any: a read error under `source` ("FILE" or
// "FILE: page N"), a write error under `output`. Returns the exit code.
int ReportOutcome(const Outcome& outcome, std::string_view source, std::string_view output);

// The depth a page is rendered at: 1 stays 1, 2 to 8 become 8-bit grey,
// anything deeper 24-bit colour.
int32_t TargetDepth(uint32_t pageBitsPerPixel);

// Renders `page` at its own size into the writer, as one page of it.
Outcome RenderPageInto(jpm::Document& document, uint32_t page, ImageWriter& writer);
// Renders `page` at the shape's size and depth, whatever the page's own.
Outcome RenderPageInto(jpm::Document& document, uint32_t page, const PageShape& shape,
                       ImageWriter& writer);
// Writes a bitmap that holds storage as one page.
Outcome WriteBitmapInto(jpm::Bitmap& bitmap, ImageWriter& writer);

}  // namespace cli
