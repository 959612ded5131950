// SPDX-License-Identifier: MIT
// The PDF writer on any bytes: a PDF or a refusal, never a crash, and
// nothing left held.
#include <stdexcept>

#include "FuzzHarness.h"
#include "pdf/Pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    try {
        jpm::pdf::PdfOptions options;
        options.pdfa = size % 2 == 1;
        (void)jpm::pdf::WriteToMemory(data, size, options);
    } catch (const std::exception&) {
        // A file with no page that can be written is refused.
    }
    fuzz::RequireNothingHeld("fuzz_pdf");
    return 0;
}
