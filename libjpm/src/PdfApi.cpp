// SPDX-License-Identifier: MIT
// jpm_write_pdf and jpm_write_pdf_documents over the PDF writer: its
// exceptions become statuses, the words go to jpm_open_error, warnings to
// the caller's callback.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "Handle.h"
#include "InputBytes.h"
#include "InputProblem.h"
#include "PdfCompose.h"
#include "pdf/Pdf.h"

namespace {

// Keeps the words for the calling thread and gives back the public form of the status, so a
// failing path can return in one step.
jpm_status Failed(int status, const std::string& words) {
    libjpm::ThreadError() = words;
    return libjpm::PublicStatus(status);
}

// Writes what `make` makes of the inputs to `output`, atomically.
template <typename Make>
jpm_status WritePdf(const char* output, const jpm_pdf_options* options, Make&& make) {
    jpm_pdf_options settings = jpm_pdf_options_default();
    // A caller's struct may predate the later fields: those keep their defaults.
    if (options) {
        // The fields before dpi are the least a caller must have. A smaller size, such as the 0 of
        // a zeroed struct, is refused before anything is copied.
        if (options->struct_size < offsetof(jpm_pdf_options, dpi))
            return Failed(JPM_ERR_BAD_ARGUMENT, "jpm_pdf_options.struct_size is not set");
        // Copies no more than both sides have: if the caller's struct is 16 bytes shorter than
        // this one, the last 16 bytes keep their defaults, and the tail of a longer one is
        // ignored. The copy also brings the caller's struct_size, hence the reset after it.
        std::memcpy(&settings, options, std::min<size_t>(options->struct_size, sizeof settings));
        settings.struct_size = sizeof settings;
    }
    try {
        jpm::pdf::PdfOptions writing;
        writing.pdfa = settings.pdfa != 0;
        writing.dpi = settings.dpi;
        writing.compose = libjpm::PdfComposer();
        writing.producer = settings.producer ? settings.producer : "libjpm " JPM_VERSION_STRING;
        jpm::pdf::PdfReport report;
        std::string bytes;
        // Making and writing have their own handlers, so that the status tells a bad input from a
        // failed output. Lack of memory is thrown on to the outer handler; as bad_alloc is itself
        // a std::exception, it has to be caught first.
        try {
            bytes = make(writing, report);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            return Failed(JPM_ERR_NOT_JPM, error.what());
        }
        // Runs once the PDF is made but before it is written, so a caller can get warnings and
        // still a file error. The text belongs to report and is gone when this call returns.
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
        // No exception may pass into C code; this also catches one thrown by the warning callback.
        return Failed(JPM_ERR_BAD_ARGUMENT, "unexpected failure");
    }
}

}  // namespace

extern "C" {

jpm_pdf_options jpm_pdf_options_default(void) {
    jpm_pdf_options options{};
    options.struct_size = sizeof options;
    return options;
}

jpm_status jpm_write_pdf(const char* const* inputs, size_t count, const char* output,
                  const jpm_pdf_options* options) {
    // Cleared at the start, so that words from an earlier call do not remain after a success.
    libjpm::ThreadError().clear();
    if (!inputs || count == 0 || !output || !*output)
        return Failed(JPM_ERR_BAD_ARGUMENT, libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT));
    try {
        std::vector<std::string> files;
        for (size_t i = 0; i < count; ++i) {
            if (!inputs[i]) return Failed(JPM_ERR_BAD_ARGUMENT, libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT));
            // All inputs are looked at before the writer starts, and the first with a problem ends
            // the call with its path in the words, leaving the output untouched.
            if (const auto problem = libjpm::InputProblem(inputs[i]))
                return Failed(problem->status, std::string(inputs[i]) + ": " + problem->message);
            files.emplace_back(inputs[i]);
        }
        return WritePdf(output, options, [&](const jpm::pdf::PdfOptions& writing, jpm::pdf::PdfReport& report) {
            return jpm::pdf::WriteToMemory(files, writing, &report);
        });
    } catch (const std::bad_alloc&) {
        return Failed(JPM_ERR_NO_MEMORY, libjpm::StatusWords(JPM_ERR_NO_MEMORY));
    }
}

jpm_status jpm_write_pdf_documents(jpm_document* const* documents, size_t count, const char* output,
                            const jpm_pdf_options* options) {
    libjpm::ThreadError().clear();
    if (!documents || count == 0 || !output || !*output)
        return Failed(JPM_ERR_BAD_ARGUMENT, libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT));
    try {
        // Must outlive the WritePdf call: named holds only pointers into these bytes.
        std::vector<libjpm::InputBytes> held;
        std::vector<jpm::pdf::NamedInput> named;
        for (size_t i = 0; i < count; ++i) {
            if (!documents[i]) return Failed(JPM_ERR_BAD_ARGUMENT, libjpm::StatusWords(JPM_ERR_BAD_ARGUMENT));
            jpm_document& document = *documents[i];
            // Lives for one pass of the loop, so one document's settings are not still bound when
            // the next is read.
            const libjpm::BoundSettings bound(*document.settings);
            auto input = libjpm::InputBytes::Of(document);
            if (!input) return Failed(input.error().status, input.error().message);
            // A document without a path is named by its place, counted from 1: the second is
            // "document 2".
            const std::string name = document.path.empty() ? "document " + std::to_string(i + 1) : document.path;
            const auto bytes = held.emplace_back(std::move(input.value())).bytes();
            named.push_back({bytes.data(), bytes.size(), name});
        }
        return WritePdf(output, options, [&](const jpm::pdf::PdfOptions& writing, jpm::pdf::PdfReport& report) {
            return jpm::pdf::WriteToMemory(named, writing, &report);
        });
    } catch (const std::bad_alloc&) {
        return Failed(JPM_ERR_NO_MEMORY, libjpm::StatusWords(JPM_ERR_NO_MEMORY));
    }
}

}  // extern "C"
