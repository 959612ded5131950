#include "Options.h"

#include "PageRange.h"

namespace cli {
namespace {

const CLI::Validator kPageRange(
    [](std::string& text) {
        return ParsePageRange(text) ? std::string{} : "not a page range: " + text;
    },
    "RANGE", "page range");

// CLI::PositiveNumber reports its bound as a 300-digit double; say it in words.
const CLI::Validator kFromOne(
    [](std::string& text) {
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (digits && text.find_first_not_of('0') != std::string::npos && text.size() <= 19)
            return std::string{};
        return "must be a whole number from 1, not " + text;
    },
    "N>=1", "whole number from 1");

// A size read into an unsigned number would wrap a minus sign to unlimited.
const CLI::Validator kNotNegative(
    [](std::string& text) {
        return text.find('-') == std::string::npos ? std::string{} : "must not be negative, not " + text;
    },
    "SIZE", "size of at least 0");

const CLI::Validator kImageFormat = CLI::IsMember({"png", "tiff", "tif", "pnm"}, CLI::ignore_case);

void DefineInfo(CLI::App& app, InfoOptions& options, CLI::App*& command) {
    command = app.add_subcommand("info", "Describe JPM files and one page of each");
    command->add_option("FILE", options.files, "JPM files")->required();
    command->add_option("--page", options.page, "Page to describe, from 1")
        ->check(kFromOne);
    command->add_flag("--json", options.json, "Print one JSON array, an object per file");
}

void DefineRender(CLI::App& app, RenderOptions& options, CLI::App*& command) {
    command = app.add_subcommand("render", "Render pages to PNG, TIFF or PNM");
    command->add_option("FILE", options.file, "JPM file")->required();
    command->add_option("--pages", options.pages, "Pages: 3, 2-5, 7-, 1,3 or all")
        ->check(kPageRange)
        ->capture_default_str();
    command->add_option("-o,--output", options.output,
                        "Output file; - is standard output. Several pages: %d or %0Nd "
                        "takes the page number, a TIFF name holds them all, other names "
                        "become NAME-N.EXT")
        ->required();
    command->add_option("--format", options.format, "png, tiff or pnm; default from the name")
        ->check(kImageFormat);
    command->add_flag("-q,--quiet", options.quiet, "No progress on standard error");
    command->add_option("--threads", options.threads, "Decoder threads; 0 one per core")
        ->check(CLI::Range(0, 1024));
    command->add_option("--compression", options.compression,
                        "Deflate level 0-9 for PNG and TIFF; default fast")
        ->check(CLI::Range(0, 9));
    command->add_option("--jobs", options.jobs, "Pages rendered at once")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    command->add_option("--max-memory", options.maxMemory,
                        "Memory budget of the run in bytes (suffixes K, M, G)")
        ->check(kNotNegative)
        ->transform(CLI::AsSizeValue(false));
    command->add_option("--max-pixels", options.maxPixels, "Pixels one bitmap may hold")
        ->check(kFromOne);
}

void DefineStamp(CLI::App& app, StampOptions& options, CLI::App*& command) {
    command = app.add_subcommand("stamp", "Write a page's embedded thumbnail");
    command->add_option("FILE", options.file, "JPM file")->required();
    command->add_option("--page", options.page, "Page, from 1")->check(kFromOne);
    command->add_option("-o,--output", options.output, "Output file; - is standard output")
        ->required();
    command->add_option("--format", options.format, "png, tiff or pnm; default from the name")
        ->check(kImageFormat);
}

void DefineThumbnail(CLI::App& app, ThumbnailOptions& options, CLI::App*& command) {
    command = app.add_subcommand("thumbnail", "Desktop thumbnailer: a PNG fitting SIZE");
    command->add_option("-s,--size", options.size, "Largest side in pixels")
        ->required()
        ->check(CLI::Range(1, 4096));
    command->add_option("FILE", options.file, "JPM file")->required();
    command->add_option("OUT", options.output, "PNG file to write")->required();
}

}  // namespace

void DefineCommands(CLI::App& app, CommandLine& line) {
    app.set_version_flag("--version", JPM_VERSION);
    app.require_subcommand(1);
    DefineInfo(app, line.info, line.infoCommand);
    DefineRender(app, line.render, line.renderCommand);
    DefineStamp(app, line.stamp, line.stampCommand);
    DefineThumbnail(app, line.thumbnail, line.thumbnailCommand);
}

}  // namespace cli
