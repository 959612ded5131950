// SPDX-License-Identifier: MIT
// `jpm pdf`: every page of the inputs as one PDF, through jpm_write_pdf, or
// with %s in the output name one PDF per input. An object left out (its
// data missing or damaged) fails the run unless partial pages are allowed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ArchiveOptions.h"
#include "Commands.h"
#include "OutputNames.h"
#include "Report.h"
#include "jpm/jpm.hpp"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The output for one input: %s is its name without folder or extension.
std::string NameFor(const std::string& pattern, const std::string& input) {
    const std::string stem = InputStem(input);
    std::string name;
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == '%' && k + 1 < pattern.size() && pattern[k + 1] == 's') {
            name += stem;
            ++k;
        } else {
            name += pattern[k];
        }
    }
    return name;
}

// Whether a warning of the writer tells of something missing from the PDF,
// rather than of how a part is drawn.
bool TellsOfLoss(const std::string& warning) {
    for (const char* words : {"left out", "not drawn", "could not be composed"})
        if (warning.find(words) != std::string::npos) return true;
    return false;
}

// Writes `inputs` as `output`; a failure of the inputs is named under `subject`.
int WriteOne(const std::vector<std::string>& inputs, const std::string& output, const std::string& subject,
             const PdfCommandOptions& options) {
    jpm::PdfOptions settings;
    settings.pdfa = options.pdfa;
    settings.dpi = options.dpi;
    settings.producer = "jpm " JPM_VERSION;
    size_t leftOut = 0;
    settings.warning = [&](const std::string& warning) {
        if (TellsOfLoss(warning)) ++leftOut;
        ReportProblem(output, warning);
    };
    const jpm::Status written = jpm::WritePdf(inputs, output, settings);
    if (!written) {
        const jpm::Error& error = written.error();
        if (error.status == JPM_ERR_FILE_IO) {
            ReportProblem(output, error.message);
            return kExitCannotWrite;
        }
        // The library's words of an input name it: "FILE: no such file".
        const bool namesInput = std::ranges::any_of(
            inputs, [&](const std::string& input) { return error.message.starts_with(input + ": "); });
        if (namesInput) std::fprintf(stderr, "jpm: %s [%d]\n", error.message.c_str(), error.status);
        else ReportError(subject, error);
        return kExitFileFailed;
    }
    if (leftOut == 0 || options.allowPartial) return kExitOk;
    ReportProblem(subject, std::to_string(leftOut) + (leftOut == 1 ? " part" : " parts") + " left out of " + output +
                               " (--allow-partial accepts that)");
    return kExitFileFailed;
}

}  // namespace

int RunPdf(const PdfCommandOptions& options) {
    if (options.output.find("%s") == std::string::npos) {
        const std::string subject = options.files.size() == 1 ? options.files.front() : options.output;
        // "-" is standard output, written into as it is.
        return WriteOne(options.files, options.output == "-" ? "/dev/stdout" : options.output, subject, options);
    }
    // Two inputs of one name ("a/x.jpm", "b/x.jpm") would write one PDF:
    // refused before anything is written.
    std::map<std::string, const std::string*> writer;
    for (const std::string& input : options.files) {
        const std::string name = NameFor(options.output, input);
        const auto [at, added] = writer.emplace(fs::path(name).lexically_normal().string(), &input);
        if (!added && *at->second != input) {
            ReportProblem(name, "written for both " + *at->second + " and " + input +
                                    "; use a pattern that tells them apart");
            return kExitUsage;
        }
    }
    int exitCode = kExitOk;
    for (const std::string& input : options.files)
        exitCode = std::max(exitCode, WriteOne({input}, NameFor(options.output, input), input, options));
    return exitCode;
}

}  // namespace cli
