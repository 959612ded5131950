// SPDX-License-Identifier: MIT
// `jpm pdf`: every page of the inputs as one PDF, through jpm_write_pdf.
#include <string>

#include "ArchiveOptions.h"
#include "Commands.h"
#include "Report.h"
#include "jpm/jpm.hpp"

namespace cli {

int RunPdf(const PdfCommandOptions& options) {
    jpm::PdfOptions settings;
    settings.pdfa = options.pdfa;
    settings.producer = "jpm " JPM_VERSION;
    settings.warning = [&](const std::string& warning) { ReportProblem(options.output, warning); };
    const jpm::Status written = jpm::WritePdf(options.files, options.output, settings);
    if (written) return kExitOk;
    ReportProblem(options.output, written.error().message);
    return written.error().status == JPM_ERR_FILE_IO ? kExitCannotWrite : kExitFileFailed;
}

}  // namespace cli
