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
    const auto thumbnail = document->Stamp(options.page);
    if (!thumbnail) {
        ReportError(options.file, thumbnail.error());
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
