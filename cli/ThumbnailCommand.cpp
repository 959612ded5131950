// `jpm thumbnail -s SIZE FILE OUT`, the desktop thumbnailer: the page's own
// thumbnail when it has one, else page 1 rendered, fitting SIZE, as PNG.
#include <algorithm>
#include <cmath>

#include "AtomicFile.h"
#include "Commands.h"
#include "HostServices.h"
#include "PageWriting.h"
#include "Report.h"

namespace cli {
namespace {

struct Size {
    int32_t width, height;
};

// Shrinks to fit within size x size keeping the aspect; never enlarges.
Size FitWithin(int32_t width, int32_t height, uint32_t size) {
    const double scale = std::min({1.0, double(size) / width, double(size) / height});
    return {std::max(1, static_cast<int32_t>(std::lround(width * scale))),
            std::max(1, static_cast<int32_t>(std::lround(height * scale)))};
}

// The embedded thumbnail, scaled to fit; nothing when there is none usable.
bool LoadThumbnail(jpm::Document& document, uint32_t size, jpm::Bitmap& bitmap) {
    if (!document.Stamp(1, bitmap)) return false;
    const HostBitmap& record = bitmap.record();
    const Size fitted = FitWithin(record.width, record.height, size);
    if (fitted.width == record.width && fitted.height == record.height) return true;
    return HostBitmapResize(&bitmap.record(), fitted.width, fitted.height, 0) == 1;
}

Outcome RenderSmall(jpm::Document& document, uint32_t size, ImageWriter& writer) {
    const auto info = document.Info(1);
    if (!info) return Outcome{Outcome::Kind::ReadFailed, info.error(), {}};
    const Size fitted = FitWithin(static_cast<int32_t>(info->width),
                                  static_cast<int32_t>(info->height), size);
    // Grey rather than bilevel, so small text stays legible.
    const uint32_t depth = info->bitsPerPixel > 8 ? 24 : 8;
    return RenderPageInto(document, 1, PageShape{fitted.width, fitted.height, depth, 0, 0}, writer);
}

}  // namespace

int RunThumbnail(const ThumbnailOptions& options) {
    auto document = jpm::Document::Open(options.file);
    if (!document) {
        ReportError(options.file, document.error());
        return kExitFileFailed;
    }
    try {
        AtomicFile target(options.output);
        const auto writer = MakePngWriter(target.fd(), WriterOptions{});
        jpm::Bitmap thumbnail;
        const Outcome outcome = LoadThumbnail(document.value(), options.size, thumbnail)
                                    ? WriteBitmapInto(thumbnail, *writer)
                                    : RenderSmall(document.value(), options.size, *writer);
        if (!outcome.ok()) {
            if (outcome.kind == Outcome::Kind::ReadFailed)
                ReportError(options.file, outcome.readError);
            else
                ReportProblem(options.output, "cannot write: " + outcome.writeError);
            return outcome.ExitCode();
        }
        writer->Finish();
        target.Commit();
    } catch (const WriteError& error) {
        ReportProblem(options.output, std::string("cannot write: ") + error.what());
        return kExitCannotWrite;
    }
    return kExitOk;
}

}  // namespace cli
