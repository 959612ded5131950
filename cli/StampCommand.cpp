// `jpm stamp`: a page's embedded thumbnail, at its own size.
#include "Commands.h"
#include "OutputNames.h"
#include "OutputTarget.h"
#include "PageWriting.h"
#include "Report.h"

namespace cli {

int RunStamp(const StampOptions& options) {
    std::string why;
    const auto format = ChooseFormat(options.output, options.format, why);
    if (!format) {
        ReportProblem(options.output, why);
        return kExitUsage;
    }
    auto document = jpm::Document::Open(options.file);
    if (!document) {
        ReportError(options.file, document.error());
        return kExitFileFailed;
    }
    // Info first: the stamp request would quietly take the last page for
    // a number beyond it. The stamp path also reads files that Info does not
    // identify (no signature or file-type box); those go to it unchecked.
    const auto info = document->Info(options.page);
    if (info && options.page > info->pageCount) {
        ReportError(options.file, jpm::ErrorFor(jpm::kPageNotFound));
        return kExitFileFailed;
    }
    jpm::Bitmap thumbnail;
    if (const auto stamped = document->Stamp(options.page, thumbnail); !stamped) {
        jpm::Error error = stamped.error();
        if (error.status == jpm::kNoThumbnail)
            error.message = "page " + std::to_string(options.page) + " has no thumbnail";
        ReportError(options.file, error);
        return kExitFileFailed;
    }
    try {
        OutputTarget target(options.output);
        const auto writer = MakeWriter(*format, target.fd(), WriterOptions{});
        if (const Outcome outcome = WriteBitmapInto(thumbnail, *writer); !outcome.ok())
            return ReportOutcome(outcome, options.file, options.output);
        writer->Finish();
        target.Commit();
    } catch (const WriteError& error) {
        return ReportOutcome(Outcome::WriteFailed(error.what()), options.file, options.output);
    }
    return kExitOk;
}

}  // namespace cli
