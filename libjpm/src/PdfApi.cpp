// SPDX-License-Identifier: MIT
// jpm_write_pdf over the PDF writer: its exceptions become statuses, the
// words go to jpm_open_error, warnings to the caller's callback.
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "Handle.h"
#include "InputProblem.h"
#include "PdfCompose.h"
#include "pdf/Pdf.h"

namespace {

int Failed(int status, const std::string& words) {
    libjpm::ThreadError() = words;
    return status;
}

}  // namespace

extern "C" {

jpm_pdf_options jpm_pdf_options_default(void) {
    jpm_pdf_options options{};
    options.struct_size = sizeof options;
    return options;
}

int jpm_write_pdf(const char* const* inputs, size_t count, const char* output,
                  const jpm_pdf_options* options) {
    libjpm::ThreadError().clear();
    if (!inputs || count == 0 || !output || !*output)
        return Failed(JPM_ERR_BAD_ARGUMENT, libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT));
    const jpm_pdf_options settings = options ? *options : jpm_pdf_options_default();
    if (settings.struct_size < sizeof(jpm_pdf_options))
        return Failed(JPM_ERR_BAD_ARGUMENT, "jpm_pdf_options.struct_size is not set");
    try {
        std::vector<std::string> files;
        for (size_t i = 0; i < count; ++i) {
            if (!inputs[i]) return Failed(JPM_ERR_BAD_ARGUMENT, libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT));
            if (const auto problem = libjpm::InputProblem(inputs[i]))
                return Failed(problem->status, std::string(inputs[i]) + ": " + problem->message);
            files.emplace_back(inputs[i]);
        }
        jpm::pdf::PdfOptions writing;
        writing.pdfa = settings.pdfa != 0;
        writing.compose = libjpm::PdfComposer();
        writing.producer = settings.producer ? settings.producer : "libjpm " JPM_VERSION_STRING;
        jpm::pdf::PdfReport report;
        std::string bytes;
        try {
            bytes = jpm::pdf::WriteToMemory(files, writing, &report);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            return Failed(JPM_ERR_NOT_JPM, error.what());
        }
        if (settings.warning)
            for (const std::string& warning : report.warnings) settings.warning(settings.user, warning.c_str());
        try {
            jpm::pdf::WriteAtomically(output, bytes);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            return Failed(JPM_ERR_FILE_IO, error.what());
        }
        return JPM_OK;
    } catch (const std::bad_alloc&) {
        return Failed(JPM_ERR_NO_MEMORY, libjpm::StatusWords(JPM_ERR_NO_MEMORY));
    } catch (...) {
        return Failed(JPM_ERR_BAD_ARGUMENT, "unexpected failure");
    }
}

}  // extern "C"
