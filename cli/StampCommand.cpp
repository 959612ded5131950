// SPDX-License-Identifier: MIT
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
    // A file that is not identified as a whole may still hold a thumbnail
    // the stamp path reads.
    if (!document && document.error().status != JPM_ERR_NOT_JPM) {
        ReportError(options.file, document.error());
        return kExitFileFailed;
    }
    const auto thumbnail =
        document ? document->Stamp(options.page) : jpm::StampFile(options.file, options.page);
    if (!thumbnail) {
        ReportError(options.file, document ? thumbnail.error() : document.error());
        return kExitFileFailed;
    }
    try {
        OutputTarget target(options.output);
        WriterOptions writerOptions;
        if (*format == ImageFormat::Pnm) writerOptions.pnmDepth = PnmDepthFromName(options.output);
        const auto writer = MakeWriter(*format, target.fd(), writerOptions);
        if (const Outcome outcome = WriteImageInto(*thumbnail, *writer); !outcome.ok())
            return ReportOutcome(outcome, options.file, options.output);
        writer->Finish();
        target.Commit();
    } catch (const WriteError& error) {
        return ReportOutcome(Outcome::WriteFailed(error.what()), options.file, options.output);
    }
    return kExitOk;
}

}  // namespace cli
