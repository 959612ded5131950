// SPDX-License-Identifier: MIT
// `jpm thumbnail -s SIZE FILE OUT`, the desktop thumbnailer: the page's own
// thumbnail when it has one, else page 1 rendered, fitting SIZE, as PNG.
#include "Commands.h"
#include "OutputTarget.h"
#include "PageWriting.h"
#include "Report.h"

namespace cli {

int RunThumbnail(const ThumbnailOptions& options) {
    auto document = jpm::Document::Open(options.file);
    if (!document) {
        ReportError(options.file, document.error());
        return kExitFileFailed;
    }
    const auto picture = document->Thumbnail(options.size);
    if (!picture) {
        ReportError(options.file, picture.error());
        return kExitFileFailed;
    }
    try {
        OutputTarget target(options.output);
        const auto writer = MakePngWriter(target.fd(), WriterOptions{});
        if (const Outcome outcome = WriteImageInto(*picture, *writer); !outcome.ok())
            return ReportOutcome(outcome, options.file, options.output);
        writer->Finish();
        target.Commit();
    } catch (const WriteError& error) {
        return ReportOutcome(Outcome::WriteFailed(error.what()), options.file, options.output);
    }
    return kExitOk;
}

}  // namespace cli
