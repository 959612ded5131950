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

// The embedded thumbnail, else page 1 rendered whole: the filter draws
// objects at their own scale, so a smaller target would crop, not shrink.
jpm::Status LoadPicture(jpm::Document& document, jpm::Bitmap& bitmap) {
    if (document.Stamp(1, bitmap)) return jpm::Done{};
    const auto info = document.Info(1);
    if (!info) return info.error();
    // Grey rather than bilevel, so that shrinking keeps small text legible.
    return document.RenderToBitmap(1, info->bitsPerPixel > 8 ? 24 : 8, bitmap);
}

jpm::Status ShrinkToFit(jpm::Bitmap& bitmap, uint32_t size) {
    HostBitmap& record = bitmap.record();
    const Size fitted = FitWithin(record.width, record.height, size);
    if (fitted.width == record.width && fitted.height == record.height) return jpm::Done{};
    if (const StatusCode status = HostBitmapResize(&record, fitted.width, fitted.height, 0);
        status != 1)
        return jpm::ErrorFor(status);
    return jpm::Done{};
}

}  // namespace

int RunThumbnail(const ThumbnailOptions& options) {
    auto document = jpm::Document::Open(options.file);
    if (!document) {
        ReportError(options.file, document.error());
        return kExitFileFailed;
    }
    jpm::Bitmap picture;
    jpm::Status ready = LoadPicture(document.value(), picture);
    if (ready) ready = ShrinkToFit(picture, options.size);
    if (!ready) {
        ReportError(options.file, ready.error());
        return kExitFileFailed;
    }
    try {
        AtomicFile target(options.output);
        const auto writer = MakePngWriter(target.fd(), WriterOptions{});
        if (const Outcome outcome = WriteBitmapInto(picture, *writer); !outcome.ok())
            return ReportOutcome(outcome, options.file, options.output);
        writer->Finish();
        target.Commit();
    } catch (const WriteError& error) {
        return ReportOutcome(Outcome::WriteFailed(error.what()), options.file, options.output);
    }
    return kExitOk;
}

}  // namespace cli
