// SPDX-License-Identifier: MIT
#include "RenderPlan.h"

#include <filesystem>

#include "JobCount.h"
#include "PageSharing.h"
#include "Report.h"
#include "StartOrder.h"

namespace cli {
namespace {

// G4 codes bilevel pages only: a page of another depth is refused before
// anything is written.
bool AllBilevel(jpm::Document& document, std::span<const uint32_t> pages, uint32_t& other) {
    // `other` is set only when the result is false, and then names the first offending page in
    // selection order.
    for (const uint32_t page : pages) {
        const auto info = document.Info(page);
        // A page whose info cannot be read is passed over, so true means no page is known to have
        // another depth.
        if (info && info->naturalDepth() != 1) {
            other = page;
            return false;
        }
    }
    return true;
}

// No spans at all counts as open, and so does a single span without a last page: "1-3,7-" is open,
// "1-3" is not.
bool OpenEnded(const PageRange& range) {
    if (range.spans.empty()) return true;
    for (const PageSpan& span : range.spans)
        if (!span.last) return true;
    return false;
}

}  // namespace

// Each early return leaves either `failure` or `usage` set and the later fields at their defaults,
// so check both before using `outputs`. `undelivered` is different: it accompanies a complete
// plan.
FilePlan PlanFile(const Input& input, const RenderSetup& setup) {
    FilePlan plan{.input = input};
    auto document = OpenInput(input.name, &setup.settings);
    if (!document) {
        plan.failure = document.error();
        return plan;
    }
    const auto count = document->PageCount();
    if (!count) {
        plan.failure = count.error();
        return plan;
    }
    // Open ranges ("all", "7-") end at the last page held; the pages only
    // declared are reported once, not one line each.
    const auto pagesHeld = document->PagesHeld();
    if (!pagesHeld) {
        plan.failure = pagesHeld.error();
        return plan;
    }
    const uint32_t held = *pagesHeld;
    uint32_t missing = 0;
    auto pages = SelectPages(setup.range, held, missing);
    if (!pages || pages->empty()) {
        plan.failure = PageNotFound(missing, held);
        return plan;
    }
    plan.pages = std::move(*pages);
    plan.pageBytes = EstimatedPageBytes(document.value(), plan.pages, setup.size);
    plan.largestPageMemory = LargestPageMemory(document.value(), plan.pages);
    std::error_code noSize;  // standard input has none: its pages keep their place
    // The error_code overload reports failure without throwing, but then returns the largest
    // uintmax_t value, which is why a failed call is turned into 0 below.
    const auto fileBytes = std::filesystem::file_size(input.name, noSize);
    plan.codedBytesPerPage = CodedBytesPerPage(noSize ? 0 : fileBytes, held);
    std::string why;
    const std::string output = WithInputName(setup.pattern, input.stem);
    auto outputs = PlanOutputs(output, setup.format, plan.pages, held, why);
    if (!outputs) {
        plan.usage = why;
        plan.usageSubject = output;
        return plan;
    }
    plan.outputs = std::move(*outputs);
    // Only the selected pages are tested, so a colour page outside the range does not stop a G4
    // run.
    if (uint32_t other = 0; setup.writerOptions.tiffCoding == TiffCoding::G4 &&
                            !AllBilevel(document.value(), plan.pages, other)) {
        plan.usage = "page " + std::to_string(other) +
                     " is not bilevel; --compression g4 takes bilevel pages only";
        plan.usageSubject = input.name;
        return plan;
    }
    // With 10 pages declared, 7 held and the range "5-", pages 5 to 7 are planned and "pages 8-10
    // not found" is recorded. The range "5-6" records nothing.
    if (held != *count && OpenEnded(setup.range))
        plan.undelivered = jpm::Error{
            JPM_ERR_PAGE_NOT_FOUND, "pages " + std::to_string(held + 1) + "-" + std::to_string(*count) +
                                        " not found: the file declares " + std::to_string(*count) +
                                        " pages and holds " + std::to_string(held)};
    return plan;
}

}  // namespace cli
