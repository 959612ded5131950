// SPDX-License-Identifier: MIT
#include "PageWriting.h"

#include <algorithm>
#include <functional>

#include "Report.h"

namespace cli {
namespace {

// A sink that feeds the writer and keeps the first write error, since the
// filter only learns that the delivery stopped.
// The page is begun at its first row, so a page that fails before any row
// (a size the toolkit refuses, say) is a read failure, not a write failure.
// A sized render's shape is known from that row: `shapeFromRow` turns the
// rendered size into the page to write.
struct WriterSink {
    ImageWriter& writer;
    PageShape shape;
    // Empty when the caller already knows the page's shape.
    std::function<PageShape(const jpm::Row&)> shapeFromRow;
    // Not empty means the write side failed; WritePage tests this before the delivery's own
    // status.
    std::string writeError;
    bool begun = false;

    bool operator()(const jpm::Row& row) {
        // Must come before the check below: a sized render's first row sets the shape it is then
        // compared with, and later rows have to match it.
        if (!begun && shapeFromRow) shape = shapeFromRow(row);
        if (static_cast<int32_t>(row.width) != shape.width || row.bitsPerPixel != shape.bitsPerPixel) {
            writeError = "rows arrived in another size than the page's";
            return false;
        }
        // A WriteError is turned into text and a false return here, so it does not pass through
        // the code that delivers the rows.
        try {
            if (!begun) {
                writer.BeginPage(shape);
                begun = true;
            }
            writer.WriteRow(row.bytes);
            return true;
        } catch (const WriteError& error) {
            writeError = error.what();
            return false;
        }
    }
};

// Runs `deliver` with a sink over the writer and sorts the result into an Outcome. EndPage is
// reached only when the delivery succeeded and at least one row came; a page that fails earlier is
// left unended in the writer.
template <typename Deliver>
Outcome WritePage(ImageWriter& writer, const PageShape& shape, Deliver deliver,
                  std::function<PageShape(const jpm::Row&)> shapeFromRow = {}) {
    WriterSink sink{writer, shape, std::move(shapeFromRow), {}};
    // Passed by reference, because `begun`, `shape` and `writeError` are read from this very
    // object afterwards; a copy would keep them to itself.
    const jpm::Status delivered = deliver(jpm::RowSink(std::ref(sink)));
    // A sink that refuses a row also makes the delivery fail, so the write error is looked at
    // first; otherwise a full disk would be reported as an unreadable input.
    if (!sink.writeError.empty()) return Outcome::WriteFailed(sink.writeError);
    if (!delivered) return Outcome::ReadFailed(delivered.error());
    // A delivery can succeed without a single row, as for an image of height 0; BeginPage was then
    // never called, so EndPage must not be either.
    if (!sink.begun || sink.shape.width <= 0)
        return Outcome::ReadFailed(jpm::Error{JPM_ERR_BAD_ARGUMENT, "the page has no pixels"});
    try {
        writer.EndPage();
    } catch (const WriteError& error) {
        return Outcome::WriteFailed(error.what());
    }
    return Outcome{};
}

}  // namespace

Outcome Outcome::ReadFailed(jpm::Error error) {
    Outcome outcome;
    outcome.kind = Kind::ReadFailed;
    outcome.readError = std::move(error);
    return outcome;
}

Outcome Outcome::WriteFailed(std::string why) {
    Outcome outcome;
    outcome.kind = Kind::WriteFailed;
    outcome.writeError = std::move(why);
    return outcome;
}

// Prints nothing for a written page, but still returns its exit code, so callers can pass every
// outcome through here.
int ReportOutcome(const Outcome& outcome, std::string_view source, std::string_view output) {
    if (outcome.kind == Outcome::Kind::ReadFailed) ReportError(source, outcome.readError);
    if (outcome.kind == Outcome::Kind::WriteFailed)
        ReportProblem(output == "-" ? "standard output" : output, "cannot write: " + outcome.writeError);
    return outcome.ExitCode();
}

int Outcome::ExitCode() const {
    switch (kind) {
    case Kind::Written: return kExitOk;
    case Kind::ReadFailed: return kExitFileFailed;
    case Kind::WriteFailed: return kExitCannotWrite;
    }
    return kExitFileFailed;
}

namespace {

// Marks an outcome whose page was drawn without some of its objects.
Outcome Partial(Outcome outcome, const jpm::Document& document, uint32_t page) {
    // A refused partial page arrives as a read error with its own status and keeps its words in
    // readError; an allowed one arrives as a success, and only the document's list of failures for
    // that page tells it from a whole one.
    if (outcome.kind == Outcome::Kind::ReadFailed) {
        outcome.partial = outcome.readError.status == JPM_ERR_PARTIAL_PAGE;
    } else if (outcome.ok() && !document.Failures(page).empty()) {
        outcome.partial = true;
        outcome.partialWords = document.LastError();
    }
    return outcome;
}

}  // namespace

Outcome RenderPageInto(jpm::Document& document, uint32_t page, ImageWriter& writer,
                       const OutputSize& size, bool allowPartial) {
    auto info = document.Info(page);
    if (!info) return Outcome::ReadFailed(info.error());
    // The sizes are unsigned in the file; a bitmap's sides are signed.
    constexpr uint32_t kLargestSide = 0x7FFFFFFF;
    // One nonzero field is enough to make it a sized render.
    const bool sized = size.dpi != 0 || size.width != 0 || size.height != 0;
    // Only an unsized render writes the page's own sides, so only there must they fit: a width of
    // 0x80000000 would turn negative in the cast below. A sized render replaces them with the
    // first row's.
    if (!sized && (info->width > kLargestSide || info->height > kLargestSide))
        return Outcome::ReadFailed(jpm::Error{
            JPM_ERR_BAD_ARGUMENT, "cannot render a page of " + std::to_string(info->width) + " x " +
                                   std::to_string(info->height) + " pixels: too large"});
    // For a sized render only the depth of this shape is used, as the depth asked of the renderer.
    const PageShape shape{static_cast<int32_t>(info->width), static_cast<int32_t>(info->height),
                          info->naturalDepth(), info->xResolution, info->yResolution};
    auto options = jpm::DefaultRenderOptions();
    // The sink refuses rows whose depth differs from the shape's, so the renderer is asked for
    // exactly that depth.
    options.depth = shape.bitsPerPixel;
    options.dpi = size.dpi;
    options.width = size.width;
    options.height = size.height;
    options.allow_partial = allowPartial ? 1 : 0;
    const auto render = [&](const jpm::RowSink& sink) { return document.Render(page, sink, options); };
    if (!sized) return Partial(WritePage(writer, shape, render), document, page);
    // Asked before any row is drawn, for the output's resolution; the sides and depth come from
    // the first row instead. A failure here leaves the writer untouched.
    const auto drawn = document.SizeOfRender(page, options);
    if (!drawn) return Outcome::ReadFailed(drawn.error());
    return Partial(WritePage(writer, shape, render, [&](const jpm::Row& row) {
        return PageShape{static_cast<int32_t>(row.width), static_cast<int32_t>(row.height), row.bitsPerPixel,
                         drawn->xResolution, drawn->yResolution};
    }), document, page);
}

Outcome WriteImageInto(const jpm::Image& image, ImageWriter& writer) {
    const PageShape shape{static_cast<int32_t>(image.width()), static_cast<int32_t>(image.height()),
                          image.depth(), 0, 0};
    // Plays the library's part for an image already in memory. When the sink refuses a row, the
    // stopped status returned here is not what gets reported: WritePage finds the sink's write
    // error first.
    return WritePage(writer, shape, [&](const jpm::RowSink& sink) -> jpm::Status {
        for (uint32_t y = 0; y < image.height(); ++y)
            if (!sink(jpm::Row{image.row(y), y, image.width(), image.height(), image.depth()}))
                return jpm::Error{JPM_ERR_STOPPED, jpm::StatusText(JPM_ERR_STOPPED)};
        return jpm::Done{};
    });
}

}  // namespace cli
