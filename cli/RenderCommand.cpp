// `jpm render`: pages to image files, one stream per output, rows passed on
// as the filter delivers them. Several jobs render pages side by side, each
// with a Document of its own opened once for all its pages; messages still
// come in page order.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "Commands.h"
#include "Compression.h"
#include "OutputNames.h"
#include "OutputTarget.h"
#include "PageRange.h"
#include "PageWriting.h"
#include "Report.h"

namespace cli {
namespace {

struct Job {
    std::string file;
    ImageFormat format;
    WriterOptions writerOptions;
    bool progress = false;
};

void ApplySettings(const RenderOptions& options) {
    jpm::Settings settings = jpm::DefaultSettings();
    settings.decoder_threads = options.threads == 0 ? -1 : options.threads;
    settings.max_memory = options.maxMemory;
    settings.max_pixels = options.maxPixels;
    jpm::SetDefaults(settings);
}

int Report(const Job& job, uint32_t page, const std::string& output, const Outcome& outcome) {
    return ReportOutcome(outcome, job.file + ": page " + std::to_string(page), output);
}

void ShowProgress(const Job& job, size_t index, size_t count, const std::string& output) {
    if (!job.progress) return;
    const std::string line = "page " + std::to_string(index + 1) + "/" + std::to_string(count) +
                             " -> " + output + "\n";
    std::fputs(line.c_str(), stderr);
}

// Writes pages into one output (a multi-page TIFF, or a stream); any
// failure leaves no file.
int RenderIntoOne(const Job& job, std::span<const uint32_t> pages, const std::string& output) {
    auto document = jpm::Document::Open(job.file);
    if (!document)
        return Report(job, pages.front(), output, Outcome::ReadFailed(document.error()));
    try {
        OutputTarget target(output);
        WriterOptions writerOptions = job.writerOptions;
        writerOptions.pageCount = static_cast<uint32_t>(pages.size());
        const auto writer = MakeWriter(job.format, target.fd(), writerOptions);
        for (size_t index = 0; index < pages.size(); ++index) {
            const Outcome outcome = RenderPageInto(document.value(), pages[index], *writer);
            if (!outcome.ok()) return Report(job, pages[index], output, outcome);
            ShowProgress(job, index, pages.size(), output);
        }
        writer->Finish();
        target.Commit();
    } catch (const WriteError& error) {
        return Report(job, pages.front(), output, Outcome::WriteFailed(error.what()));
    }
    return kExitOk;
}

Outcome RenderOneFile(const Job& job, jpm::Document& document, uint32_t page, const std::string& output) {
    try {
        OutputTarget target(output);
        WriterOptions writerOptions = job.writerOptions;
        writerOptions.pageCount = 1;
        const auto writer = MakeWriter(job.format, target.fd(), writerOptions);
        const Outcome outcome = RenderPageInto(document, page, *writer);
        if (!outcome.ok()) return outcome;
        writer->Finish();
        target.Commit();
    } catch (const WriteError& error) {
        return Outcome::WriteFailed(error.what());
    }
    return Outcome{};
}

// Every page to its own file. A failing page leaves no file and the others
// go on; the worst exit code wins (cannot write over cannot read).
int RenderEach(const Job& job, std::span<const uint32_t> pages, const std::vector<std::string>& names,
               int jobs) {
    std::vector<std::promise<Outcome>> promised(pages.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::optional<jpm::Result<jpm::Document>> document;
        for (size_t index; (index = next++) < pages.size();) {
            try {
                if (!document) document.emplace(jpm::Document::Open(job.file));
                promised[index].set_value(*document ? RenderOneFile(job, document->value(), pages[index],
                                                                    names[index])
                                                    : Outcome::ReadFailed(document->error()));
            } catch (...) {
                promised[index].set_exception(std::current_exception());
            }
        }
    };
    std::vector<std::jthread> workers;
    const size_t workerCount = std::min<size_t>(static_cast<size_t>(jobs), pages.size());
    if (workerCount <= 1)
        work();
    else
        for (size_t k = 0; k < workerCount; ++k) workers.emplace_back(work);

    int exitCode = kExitOk;
    for (size_t index = 0; index < pages.size(); ++index) {
        const Outcome outcome = promised[index].get_future().get();
        if (outcome.ok())
            ShowProgress(job, index, pages.size(), names[index]);
        else
            exitCode = std::max(exitCode, Report(job, pages[index], names[index], outcome));
    }
    return exitCode;
}

// G4 codes bilevel pages only: a page of another depth is refused before
// anything is written.
bool AllBilevel(jpm::Document& document, std::span<const uint32_t> pages, uint32_t& other) {
    for (const uint32_t page : pages) {
        const auto info = document.Info(page);
        if (info && info->naturalDepth() != 1) {
            other = page;
            return false;
        }
    }
    return true;
}

// Pages the file really lists. A compound header may declare far more
// pages than its page table holds; the pages held are found by halving, so
// a declared count costs a few parses rather than one per page.
uint32_t PagesHeld(jpm::Document& document, uint32_t declared) {
    auto held = [&](uint32_t page) {
        const auto info = document.Info(page);
        return info || info.error().status != JPM_ERR_PAGE_NOT_FOUND;
    };
    if (declared == 0 || held(declared)) return declared;
    uint32_t low = 0, high = declared;  // page `low` is held (or 0), `high` is not
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        (held(middle) ? low : high) = middle;
    }
    return low;
}

bool OpenEnded(const PageRange& range) {
    if (range.spans.empty()) return true;
    for (const PageSpan& span : range.spans)
        if (!span.last) return true;
    return false;
}

}  // namespace

int RunRender(const RenderOptions& options) {
    std::string why;
    const auto format = ChooseFormat(options.output, options.format, why);
    if (!format) {
        ReportProblem(options.output, why);
        return kExitUsage;
    }
    auto writerOptions = ParseCompression(options.compression);
    if (!writerOptions || !FormatTakes(*format, *writerOptions, why)) {
        ReportProblem(options.output, writerOptions ? why : "not a compression: " + options.compression);
        return kExitUsage;
    }
    if (*format == ImageFormat::Pnm) writerOptions->pnmDepth = PnmDepthFromName(options.output);
    ApplySettings(options);

    auto document = jpm::Document::Open(options.file);
    if (!document) {
        ReportError(options.file, document.error());
        return kExitFileFailed;
    }
    const auto count = document->PageCount();
    if (!count) {
        ReportError(options.file, count.error());
        return kExitFileFailed;
    }
    // Open ranges ("all", "7-") end at the last page held; the pages only
    // declared are reported once, not one line each.
    const PageRange range = *ParsePageRange(options.pages);
    const uint32_t held = PagesHeld(document.value(), *count);
    uint32_t missing = 0;
    const auto pages = SelectPages(range, held, missing);
    if (!pages || pages->empty()) {
        ReportError(options.file, PageNotFound(missing, held));
        return kExitFileFailed;
    }
    const auto plan = PlanOutputs(options.output, *format, *pages, held, why);
    if (!plan) {
        ReportProblem(options.output, why);
        return kExitUsage;
    }

    if (uint32_t other = 0; writerOptions->tiffCoding == TiffCoding::G4 &&
                            !AllBilevel(document.value(), *pages, other)) {
        ReportProblem(options.file, "page " + std::to_string(other) +
                                        " is not bilevel; --compression g4 takes bilevel pages only");
        return kExitUsage;
    }

    const Job job{options.file, *format, *writerOptions,
                  !options.quiet && pages->size() > 1 && ::isatty(2)};
    const int rendered = plan->oneFile || pages->size() == 1
                             ? RenderIntoOne(job, *pages, plan->names.front())
                             : RenderEach(job, *pages, plan->names, options.jobs);
    if (held == *count || !OpenEnded(range)) return rendered;
    ReportError(options.file,
                jpm::Error{JPM_ERR_PAGE_NOT_FOUND, "pages " + std::to_string(held + 1) + "-" +
                                                   std::to_string(*count) +
                                                   " not found: the file declares " +
                                                   std::to_string(*count) +
                                                   " pages and holds " + std::to_string(held)});
    return std::max(rendered, int(kExitFileFailed));
}

}  // namespace cli
