// SPDX-License-Identifier: MIT
// `jpm extract`: every object's coded data as it is in the file, with
// manifest.json, through jpm_extract.
#include "ArchiveOptions.h"
#include "AtomicFile.h"
#include "Commands.h"
#include "Report.h"
#include "jpm/jpm.hpp"

namespace cli {

int RunExtract(const ExtractOptions& options) {
    // The library writes its files as render writes its outputs: what a killed run left goes.
    AtomicFile::RemoveStale(options.directory);
    const jpm::Status done = jpm::Extract(options.file, options.directory, options.jp2);
    if (done) return kExitOk;
    // What could be written is; what is missing is said, and fails unless allowed.
    const bool partial = done.error().status == JPM_ERR_DATA_TRUNCATED || done.error().status == JPM_ERR_DECODE_FAILED;
    if (partial && options.allowPartial) {
        ReportProblem(options.file, "partial: " + done.error().message);
        return kExitOk;
    }
    const bool writing = done.error().status == JPM_ERR_FILE_IO;
    if (writing) ReportProblem(options.directory, done.error().message);
    else ReportError(options.file, done.error());
    return writing ? kExitCannotWrite : kExitFileFailed;
}

}  // namespace cli
