// `jpm pdf`: every page of the inputs as one PDF, written atomically.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ArchiveOptions.h"
#include "AtomicFile.h"
#include "Commands.h"
#include "Report.h"
#include "pdf/Pdf.h"
#include "writers/ImageWriter.h"

namespace cli {

int RunPdf(const PdfCommandOptions& options) {
    jpm::pdf::PdfOptions settings;
    settings.pdfa = options.pdfa;
    settings.producer = "jpm " JPM_VERSION;
    jpm::pdf::PdfReport report;
    std::string bytes;
    try {
        bytes = jpm::pdf::WriteToMemory(options.files, settings, &report);
    } catch (const std::exception& error) {
        ReportProblem(options.output, error.what());
        return kExitFileFailed;
    }
    for (const std::string& warning : report.warnings) ReportProblem(options.output, warning);
    try {
        AtomicFile file(options.output);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw WriteError("cannot write the file");
            done += size_t(n);
        }
        file.Commit();
    } catch (const std::exception& error) {
        ReportProblem(options.output, error.what());
        return kExitCannotWrite;
    }
    return kExitOk;
}

}  // namespace cli
