// SPDX-License-Identifier: MIT
// `jpm render`: pages of any number of files to image files, one stream per
// output, rows passed on as the filter delivers them. The run is planned
// first (inputs, pages, names), then a pool of jobs renders the outputs of
// all files side by side, each job keeping one Document open at a time;
// messages and report lines still come in input and page order.
#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "AtomicFile.h"
#include "Commands.h"
#include "Compression.h"
#include "FreedMemory.h"
#include "JobCount.h"
#include "MemoryGate.h"
#include "OutputTarget.h"
#include "PageSharing.h"
#include "PageWriting.h"
#include "RenderPlan.h"
#include "Report.h"
#include "RunReport.h"
#include "SignalCleanup.h"
#include "StartOrder.h"
#include "WholeOutput.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    // The steady clock keeps a change of the system time out of the durations.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The cores this process may run on, which a container or taskset may
// hold below the machine's.
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// One output to write: a page, or every page of a file into one stream.
struct Work {
    size_t file = 0;
    // A view into the plan's page list in Run::files_, which must stay unchanged while works
    // exist.
    std::span<const uint32_t> pages;
    std::string output;
    bool skipped = false;
};

struct WorkResult {
    Outcome outcome;
    bool stopped = false;               // not begun: the run had stopped
    bool stopping = false;              // failed in a way that stops the run
    size_t failedAt = 0;                // the page of the work that failed
    std::vector<double> milliseconds;   // per page rendered
    std::vector<std::string> partial;   // per page rendered: what an allowed partial page lacks
};

// The message column of the report: a read error with its status number in brackets, nothing for a
// written page.
std::string Describe(const Outcome& outcome) {
    if (outcome.kind == Outcome::Kind::ReadFailed)
        return outcome.readError.message + " [" + std::to_string(outcome.readError.status) + "]";
    if (outcome.kind == Outcome::Kind::WriteFailed) return "cannot write: " + outcome.writeError;
    return {};
}

std::string Describe(const jpm::Error& error) {
    return error.message + " [" + std::to_string(error.status) + "]";
}

// The memory the pages in flight are expected to take at most together: a
// batch of scans stays below a gigabyte however many jobs run, and within
// half of a smaller machine's memory. The rest of the gigabyte is the
// process's own and what its threads keep (measured on a batch of scans:
// five in flight, expected at 865 MiB, held up to 1,146 MiB; four, at 692
// MiB, up to 1,018 MiB).
uint64_t PagesInFlightBytes() {
    constexpr uint64_t kMost = uint64_t{850} << 20;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return kMost;
    return std::min(kMost, uint64_t(pages) * uint64_t(pageSize) / 2);
}

class Run {
public:
    Run(const RenderOptions& options, RenderSetup setup, std::vector<FilePlan> files,
        std::vector<SkippedFile> skipped, RunReport& report, Clock::time_point started, bool batch)
        : options_(options), setup_(std::move(setup)), files_(std::move(files)), skippedFiles_(std::move(skipped)),
          report_(report), summaryLine_(batch && !options.quiet), started_(started) {}

    int Execute() {
        for (const SkippedFile& file : skippedFiles_) {
            if (file.unreadable) {
                // It may be a JPM file, or a folder of them: the run has not done all it was given.
                ReportProblem(file.name, file.reason);
                exitCode_ = std::max(exitCode_, int(kExitFileFailed));
                Line(PageLine{file.name, std::nullopt, std::nullopt, "failed", file.reason, 0});
            } else {
                Line(PageLine{file.name, std::nullopt, std::nullopt, "skipped", "not taken: " + file.reason, 0});
            }
        }
        Lay();
        RemoveStaleTemporaries();
        const size_t toRender = std::ranges::count_if(work_, [](const Work& work) { return !work.skipped; });
        const int jobs = options_.jobs > 0 ? options_.jobs : DefaultJobs(PageBytes(), totalPages_, UsableCores());
        const size_t workers = std::clamp<size_t>(toRender, 1, static_cast<size_t>(jobs));
        // The decoders and the PNG writers' deflate threads share the cores
        // with the other jobs: one page's writer taking every core, fifteen
        // at once, is slower than each taking its share.
        const PageSharing sharing = SharePages(memoryLimit_, LargestPage(), workers, UsableCores());
        if (options_.threads == 0) setup_.settings.decoder_threads = sharing.decoderThreads;
        setup_.writerOptions.deflateThreads = sharing.deflateThreads;
        if (sharing.memoryBound) ReturnLargeBlocksWhenFreed();
        progress_ = !options_.quiet && totalPages_ > 1 && ::isatty(2) != 0;
        if (workers > 1) OrderByCost();
        Emit();
        DeferTermination(true);
        std::vector<std::jthread> pool;
        for (size_t k = 1; k < workers; ++k) pool.emplace_back([this] { Serve(); });
        Serve();
        pool.clear();
        Finish();
        DeferTermination(false);
        if (const int signal = TerminationRequested()) return 128 + signal;
        return exitCode_;
    }

private:
    // Every event in input order: a file that fails whole, its outputs,
    // the pages it declares beyond those held.
    struct Event {
        size_t file = 0;
        std::optional<size_t> work;  // else a failure of the whole file
        // Empty while the outcome is awaited; EmitReady stops at the first such event.
        std::optional<WorkResult> result;
    };

    void Lay() {
        for (size_t index = 0; index < files_.size(); ++index) {
            const FilePlan& file = files_[index];
            if (file.failure) {
                events_.push_back(Event{index, std::nullopt, WorkResult{}});
                continue;
            }
            const bool one = file.outputs.oneFile || file.pages.size() == 1;
            const size_t outputs = one ? 1 : file.pages.size();
            for (size_t k = 0; k < outputs; ++k) {
                const std::span<const uint32_t> pages =
                    one ? std::span<const uint32_t>(file.pages) : std::span<const uint32_t>(&file.pages[k], 1);
                Work work{index, pages, file.outputs.names[one ? 0 : k]};
                work.skipped = options_.skipExisting && work.output != kStandardOutput &&
                               IsWholeOutput(work.output, setup_.format);
                Event event{index, work_.size(), std::nullopt};
                if (work.skipped) event.result = WorkResult{};
                else totalPages_ += pages.size();
                eventOfWork_.push_back(events_.size());
                work_.push_back(std::move(work));
                events_.push_back(std::move(event));
            }
            if (file.undelivered) events_.push_back(Event{index, std::nullopt, WorkResult{}});
        }
    }

    // One job renders in input order; several start the costliest outputs
    // first. Messages and report lines keep input order either way.
    void OrderByCost() {
        std::vector<uint64_t> costs;
        costs.reserve(work_.size());
        for (const Work& work : work_)
            costs.push_back(files_[work.file].codedBytesPerPage * work.pages.size());
        startOrder_ = CostliestFirst(costs);
    }

    // What killed runs left in the output folders: each folder is read once.
    void RemoveStaleTemporaries() const {
        std::set<fs::path> folders;
        for (const Work& work : work_)
            if (!work.skipped && work.output != kStandardOutput) folders.insert(fs::path(work.output).parent_path());
        for (const fs::path& folder : folders) AtomicFile::RemoveStale(folder);
    }

    void Serve() {
        std::optional<std::pair<size_t, jpm::Document>> open;
        for (size_t started; (started = next_++) < work_.size();) {
            const size_t index = startOrder_.empty() ? started : startOrder_[started];
            const Work& work = work_[index];
            if (work.skipped) continue;
            WorkResult result;
            if (stopped_ || TerminationRequested()) {
                result.stopped = true;
            } else {
                try {
                    result = Render(work, open);
                } catch (const std::bad_alloc&) {
                    result.outcome = Outcome::ReadFailed(jpm::Error{JPM_ERR_NO_MEMORY, "out of memory"});
                } catch (const std::exception& error) {
                    result.outcome = Outcome::ReadFailed(jpm::Error{JPM_ERR_BAD_ARGUMENT, error.what()});
                }
                if (result.outcome.kind == Outcome::Kind::WriteFailed && StopsTheRun(work.output, result.outcome)) {
                    result.stopping = true;
                    stopped_ = true;
                }
            }
            std::lock_guard lock(mutex_);
            events_[eventOfWork_[index]].result = std::move(result);
            EmitReady();
        }
    }

    // A full disk, a file size limit, a read-only or missing output folder:
    // every later output would fail the same way, so the run stops.
    bool StopsTheRun(const std::string& output, const Outcome& outcome) const {
        if (output == kStandardOutput) return false;
        fs::path folder = fs::path(output).parent_path();
        if (folder.empty()) folder = ".";
        std::error_code error;
        if (!fs::is_directory(folder, error)) return true;
        struct statvfs space {};
        if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0) return true;
        for (const int code : {ENOSPC, EDQUOT, EFBIG, EROFS})
            if (outcome.writeError.find(std::strerror(code)) != std::string::npos) return true;
        return false;
    }

    WorkResult Render(const Work& work, std::optional<std::pair<size_t, jpm::Document>>& open) {
        WorkResult result;
        if (!open || open->first != work.file) {
            open.reset();
            auto document = OpenInput(files_[work.file].input.name, &setup_.settings);
            if (!document) {
                result.outcome = Outcome::ReadFailed(document.error());
                return result;
            }
            open.emplace(work.file, std::move(document.value()));
        }
        try {
            if (setup_.folders) MakeFolder(work.output);
            OutputTarget target(work.output);
            WriterOptions writerOptions = setup_.writerOptions;
            writerOptions.pageCount = static_cast<uint32_t>(work.pages.size());
            const auto writer = MakeWriter(setup_.format, target.fd(), writerOptions);
            for (size_t k = 0; k < work.pages.size(); ++k) {
                const auto ticket = memory_.Enter(ExpectedPageMemory(open->second, work.pages[k]));
                const auto start = Clock::now();
                const Outcome outcome =
                    RenderPageInto(open->second, work.pages[k], *writer, Size(), options_.allowPartial);
                result.milliseconds.push_back(MillisecondsSince(start));
                result.partial.push_back(outcome.partialWords);
                if (!outcome.ok()) {
                    result.outcome = outcome;
                    result.failedAt = k;
                    return result;
                }
            }
            writer->Finish();
            target.Commit();
        } catch (const WriteError& error) {
            result.outcome = Outcome::WriteFailed(error.what());
            result.failedAt = std::min(result.milliseconds.size(), work.pages.size() - 1);
        }
        return result;
    }

    static void MakeFolder(const std::string& output) {
        const fs::path folder = fs::path(output).parent_path();
        // A bare file name has no parent folder to make.
        if (folder.empty()) return;
        // Another job may make the same folder at the same moment, which
        // create_directories can report as a failure.
        std::error_code error, ignored;
        fs::create_directories(folder, error);
        if (error && !fs::is_directory(folder, ignored))
            throw WriteError("cannot make the folder " + folder.string() + ": " + error.message());
    }

    OutputSize Size() const { return setup_.size; }

    uint64_t LargestPage() const {
        uint64_t largest = 0;
        for (const FilePlan& file : files_) largest = std::max(largest, file.largestPageMemory);
        return largest;
    }

    uint64_t PageBytes() const {
        uint64_t bytes = 0;
        for (const FilePlan& file : files_) bytes += std::min(file.pageBytes, UINT64_MAX - bytes);
        return bytes;
    }

    // Under the lock, on a terminal: one line, written over as pages end.
    void ShowProgress() {
        if (!progress_) return;
        const double seconds = MillisecondsSince(started_) / 1000;
        const size_t ended = totals_.done + totals_.partial + totals_.failed;
        const double rate = seconds > 0 ? ended / seconds : 0;
        std::string line = "\r" + std::to_string(filesEnded_) + "/" + std::to_string(files_.size()) + " files, " +
                           std::to_string(ended) + "/" + std::to_string(totalPages_) + " pages, " +
                           std::to_string(totals_.failed + totals_.partial + totals_.failedFiles) + " failed, " +
                           std::to_string(static_cast<long>(rate)) + " pages/s";
        if (rate > 0 && ended < totalPages_)
            line += ", " + std::to_string(static_cast<long>((totalPages_ - ended) / rate)) + " s left";
        line += "\033[K";
        std::fputs(line.c_str(), stderr);
        progressShown_ = true;
    }

    // Under the lock: the progress line goes before anything else is said.
    void ClearProgress() {
        if (!progressShown_) return;
        std::fputs("\r\033[K", stderr);
        progressShown_ = false;
    }

    void Emit() {
        std::lock_guard lock(mutex_);
        EmitReady();
    }

    // Under the lock: every event whose turn has come and whose outcome is known.
    void EmitReady() {
        const size_t before = emitted_;
        for (; emitted_ < events_.size() && events_[emitted_].result; ++emitted_) {
            const Event& event = events_[emitted_];
            if (event.work) EmitWork(work_[*event.work], *event.result);
            else EmitFileFailure(event);
            // A file has ended when its last event is out.
            if (emitted_ + 1 == events_.size() || events_[emitted_ + 1].file != event.file) ++filesEnded_;
        }
        if (emitted_ != before) ShowProgress();
    }

    void EmitFileFailure(const Event& event) {
        const FilePlan& file = files_[event.file];
        const jpm::Error& error = file.failure ? *file.failure : *file.undelivered;
        ClearProgress();
        ReportError(file.input.name, error);
        exitCode_ = std::max(exitCode_, int(kExitFileFailed));
        ++totals_.failedFiles;
        Line(PageLine{file.input.name, std::nullopt, std::nullopt, "failed", Describe(error), 0});
    }

    void EmitWork(const Work& work, const WorkResult& result) {
        const std::string& name = files_[work.file].input.name;
        if (result.stopped) {
            // Said once, by the output that stopped the run, or by the
            // summary of an interrupted one.
            const bool interrupted = TerminationRequested() != 0;
            if (!interrupted) exitCode_ = std::max(exitCode_, int(kExitCannotWrite));
            ++notBegun_;
            for (const uint32_t page : work.pages) {
                ++totals_.pages;
                ++totals_.failed;
                Line(PageLine{name, page, work.output, "failed",
                              interrupted ? "not written: the run was interrupted" : "not written: the run stopped", 0});
            }
            return;
        }
        if (result.stopping && stopSaid_) {
            // Outputs in flight when the run stopped fail alike: said once.
            exitCode_ = std::max(exitCode_, result.outcome.ExitCode());
        } else if (!result.outcome.ok()) {
            const uint32_t page = work.pages[result.failedAt];
            ClearProgress();
            exitCode_ = std::max(exitCode_, ReportOutcome(result.outcome, name + ": page " + std::to_string(page),
                                                          work.output));
            stopSaid_ = stopSaid_ || result.stopping;
        }
        for (size_t k = 0; k < work.pages.size(); ++k) {
            PageLine line{name, work.pages[k], work.output, "done", {},
                          k < result.milliseconds.size() ? result.milliseconds[k] : 0};
            ++totals_.pages;
            if (work.skipped) {
                line.status = "skipped";
                ++totals_.skipped;
            } else if (!result.outcome.ok() && k == result.failedAt && result.outcome.partial) {
                line.status = "partial";
                line.message = Describe(result.outcome);
                ++totals_.partial;
            } else if (!result.outcome.ok()) {
                line.status = "failed";
                line.message = k == result.failedAt
                                   ? Describe(result.outcome)
                                   : "not written: page " + std::to_string(work.pages[result.failedAt]) +
                                         " of the same output failed";
                ++totals_.failed;
            } else if (k < result.partial.size() && !result.partial[k].empty()) {
                line.status = "partial";
                line.message = result.partial[k];
                ClearProgress();
                ReportProblem(name + ": page " + std::to_string(work.pages[k]), "partial: " + result.partial[k]);
                ++totals_.partial;
            } else {
                ++totals_.done;
            }
            Line(line);
        }
    }

    void Line(const PageLine& line) {
        // A failed write is only remembered, so the rendering goes on; Finish turns it into one
        // message and the exit code.
        if (report_.active() && !report_.Write(line)) reportFailed_ = true;
    }

    void Finish() {
        totals_.files = files_.size();
        totals_.unreadable = std::ranges::count_if(skippedFiles_, &SkippedFile::unreadable);
        totals_.skippedFiles = skippedFiles_.size() - totals_.unreadable;
        totals_.seconds = MillisecondsSince(started_) / 1000;
        {
            std::lock_guard lock(mutex_);
            ClearProgress();
        }
        if (summaryLine_ || (TerminationRequested() && !options_.quiet)) PrintSummary();
        if (!report_.active()) return;
        if (!report_.Finish(totals_) || reportFailed_) {
            ReportProblem(options_.report, "cannot write the report");
            exitCode_ = std::max(exitCode_, int(kExitCannotWrite));
        }
    }

    // One line that adds up: every page is done, skipped, partial or failed.
    void PrintSummary() const {
        std::string line = "jpm render: " + std::to_string(totals_.files) + " files";
        if (totals_.failedFiles) line += " (" + std::to_string(totals_.failedFiles) + " failed whole)";
        line += ", " + std::to_string(totals_.pages) + " pages: " + std::to_string(totals_.done) + " done, " +
                std::to_string(totals_.skipped) + " skipped, " + std::to_string(totals_.partial) + " partial, " +
                std::to_string(totals_.failed) + " failed";
        if (totals_.skippedFiles) line += "; " + std::to_string(totals_.skippedFiles) + " other files skipped";
        if (totals_.unreadable) line += "; " + std::to_string(totals_.unreadable) + " files or folders unreadable";
        if (notBegun_)
            line += std::string(TerminationRequested() ? "; interrupted, " : "; the run stopped, ") +
                    std::to_string(notBegun_) + " outputs not begun";
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "; %.1f s\n", totals_.seconds);
        std::fputs((line + seconds).c_str(), stderr);
    }

    const RenderOptions& options_;
    RenderSetup setup_;
    std::vector<FilePlan> files_;
    std::vector<SkippedFile> skippedFiles_;
    RunReport& report_;
    std::vector<Work> work_;
    std::vector<size_t> eventOfWork_;
    std::vector<size_t> startOrder_;  // empty: input order
    std::vector<Event> events_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> stopped_{false};
    bool stopSaid_ = false;  // under the lock
    size_t notBegun_ = 0;    // outputs left when the run stopped
    const uint64_t memoryLimit_ = PagesInFlightBytes();
    MemoryGate memory_{memoryLimit_};
    size_t totalPages_ = 0;
    bool progress_ = false;
    bool progressShown_ = false;
    size_t filesEnded_ = 0;
    bool summaryLine_ = false;  // several inputs or a folder: a batch run
    std::mutex mutex_;
    size_t emitted_ = 0;
    int exitCode_ = kExitOk;
    RunTotals totals_;
    bool reportFailed_ = false;
    Clock::time_point started_;  // the run's start, its planning included
};

// Plans every file, several at once: opening reads each file's header and
// page table, which for a folder of many files is worth spreading.
std::vector<FilePlan> PlanFiles(const std::vector<Input>& inputs, const RenderSetup& setup, int jobs) {
    // Sized in advance, so each thread fills its own slots without a lock and the plans keep the
    // order of the inputs.
    std::vector<FilePlan> plans(inputs.size());
    std::atomic<size_t> next{0};
    const auto plan = [&] {
        for (size_t index; (index = next++) < inputs.size();) plans[index] = PlanFile(inputs[index], setup);
    };
    const size_t workers = std::clamp<size_t>(inputs.size(), 1, static_cast<size_t>(jobs));
    std::vector<std::jthread> pool;
    for (size_t k = 1; k < workers; ++k) pool.emplace_back(plan);
    plan();
    return plans;
}

// Two inputs of one name ("a/x.jpm", "b/x.jpm" with -o %s.png) would write
// over each other.
bool OutputsClash(const std::vector<FilePlan>& plans) {
    // From each output name to the input that claimed it first; the pointers lead into `plans`.
    std::map<std::string, const std::string*> writer;
    for (const FilePlan& plan : plans)
        for (const std::string& name : plan.outputs.names) {
            if (name == kStandardOutput) continue;
            // Normalising makes "out/./a.png" and "out/a.png" equal. It works on the text alone
            // and does not resolve links.
            const auto [at, added] = writer.emplace(fs::path(name).lexically_normal().string(), &plan.input.name);
            if (!added && *at->second != plan.input.name) {
                ReportProblem(name, "written for both " + *at->second + " and " + plan.input.name +
                                        "; use a pattern that tells them apart");
                return true;
            }
        }
    return false;
}

}  // namespace

int RunRender(const RenderOptions& options) {
    std::string why;
    const bool folder = NamesFolder(options.output);
    const std::string formatWord = folder && options.format.empty() ? "png" : options.format;
    const auto format = ChooseFormat(options.output, formatWord, why);
    if (!format) {
        ReportProblem(options.output, why);
        return kExitUsage;
    }
    auto writerOptions = ParseCompression(options.compression);
    if (writerOptions) writerOptions->quality = options.quality;
    if (!writerOptions || !FormatTakes(*format, *writerOptions, why)) {
        ReportProblem(options.output, writerOptions ? why : "not a compression: " + options.compression);
        return kExitUsage;
    }
    RenderSetup setup;
    setup.pattern = folder ? FolderPattern(options.output, *format) : options.output;
    if (*format == ImageFormat::Pnm) writerOptions->pnmDepth = PnmDepthFromName(setup.pattern);
    setup.format = *format;
    setup.writerOptions = *writerOptions;
    setup.range = *ParsePageRange(options.pages);
    setup.size = {options.dpi, options.width, options.height};
    setup.folders = folder;
    setup.settings = jpm::DefaultSettings();
    setup.settings.decoder_threads = options.threads;
    setup.settings.max_memory = options.maxMemory;
    setup.settings.max_pixels = options.maxPixels;

    const auto started = Clock::now();
    std::vector<SkippedFile> skipped;
    const auto inputs = CollectInputs(options.files, options.recursive, why, &skipped);
    if (!inputs) {
        ReportProblem("jpm render", why);
        return kExitFileFailed;
    }
    if (inputs->empty()) {
        const size_t unreadable = std::ranges::count_if(skipped, &SkippedFile::unreadable);
        for (const SkippedFile& file : skipped)
            if (file.unreadable) ReportProblem(file.name, file.reason);
        std::string counts;
        if (skipped.size() > unreadable) counts = std::to_string(skipped.size() - unreadable) + " other files skipped";
        if (unreadable)
            counts += (counts.empty() ? "" : ", ") + std::to_string(unreadable) + " files or folders unreadable";
        ReportProblem("jpm render", "no JPM file found" + (counts.empty() ? counts : " (" + counts + ")"));
        return kExitFileFailed;
    }
    const bool several = options.files.size() > 1 ||
                         std::ranges::any_of(options.files, [](const std::string& name) {
                             std::error_code ignored;
                             return name != kStandardInput && fs::is_directory(name, ignored);
                         });
    if (several && !TakesInputName(setup.pattern)) {
        ReportProblem(options.output, "several inputs need %s in the output name, or a folder (DIR/)");
        return kExitUsage;
    }
    // Walked files below subfolders write below the output's folder likewise.
    setup.folders = folder || std::ranges::any_of(*inputs, [](const Input& input) {
                        return input.stem.find('/') != std::string::npos;
                    });
    std::vector<FilePlan> plans = PlanFiles(*inputs, setup, options.jobs > 0 ? options.jobs : UsableCores());
    for (const FilePlan& plan : plans)
        if (!plan.usage.empty()) {
            ReportProblem(plan.usageSubject, plan.usage);
            return kExitUsage;
        }
    if (OutputsClash(plans)) return kExitUsage;

    RunReport report;
    if (!options.report.empty() && !report.Open(options.report, why)) {
        ReportProblem(options.report, why);
        return kExitCannotWrite;
    }
    return Run(options, std::move(setup), std::move(plans), std::move(skipped), report, started, several).Execute();
}

}  // namespace cli
