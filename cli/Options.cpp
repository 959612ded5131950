// SPDX-License-Identifier: MIT
#include "Options.h"

#include <initializer_list>
#include <string>

#include "Compression.h"
#include "HelpFooter.h"
#include "PageRange.h"

namespace cli {
namespace {

const CLI::Validator kPageRange(
    [](std::string& text) {
        // CLI11 takes an empty string as a pass and any other as the error text. Only the form of
        // the range is judged here, since no document is open while arguments are parsed.
        return ParsePageRange(text) ? std::string{} : "not a page range: " + text;
    },
    "RANGE", "page range");

// CLI::PositiveNumber reports its bound as a 300-digit double; say it in words.
const CLI::Validator kFromOne(
    [](std::string& text) {
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        // "007" passes; "", "0", "000", "+5" and "1.5" do not. Up to 19 digits the number fits an
        // unsigned 64-bit integer, whose largest value has 20, so the length test keeps out
        // overflow without converting the text.
        if (digits && text.find_first_not_of('0') != std::string::npos && text.size() <= 19)
            return std::string{};
        return "must be a whole number from 1, not " + text;
    },
    "N>=1", "whole number from 1");

const CLI::Validator kCompression(
    [](std::string& text) {
        // ParseCompression decides alone what is valid, so the option accepts what the parser
        // accepts and no second list of codings has to be kept here.
        return ParseCompression(text) ? std::string{} : "not a compression: " + text;
    },
    "LEVEL|CODING", "compression");
// A size read into an unsigned number would wrap a minus sign to unlimited.
const CLI::Validator kNotNegative(
    [](std::string& text) {
        // A minus sign anywhere in the text is refused, not only one in front. Nothing else is
        // judged here: whether the rest is a number is left to the conversion.
        return text.find('-') == std::string::npos ? std::string{} : "must not be negative, not " + text;
    },
    "SIZE", "size of at least 0");

// These words must stay the same as those FormatFromWord in OutputNames.cpp knows; one added only
// here would pass the parser and then be unknown there. Case is ignored on both sides, so "PNG"
// works.
const CLI::Validator kImageFormat = CLI::IsMember({"png", "tiff", "tif", "pnm", "jpeg", "jpg"}, CLI::ignore_case);

// The keys of `info --json`, which the manual page carries.
constexpr const char* kInfoKeys =
    "JSON keys: per file \"file\", \"format\", \"page_count\", and \"page\" (with "
    "--all-pages \"pages\", an array), or \"error\" {\"status\", \"message\"}. Per page "
    "\"number\", \"width\", \"height\", \"bits_per_pixel\", \"x_resolution\", "
    "\"y_resolution\" (dpi; with --objects as the file gives them, not rounded), "
    "\"compression\"; with --objects also \"resolution_source\" "
    "(display, capture or default), \"background\" (white or black), \"has_thumbnail\" and "
    "\"layout_objects\". Per layout object \"index\", \"id\", \"style\", \"x\", \"y\", "
    "\"width\", \"height\", \"thumbnail\", \"offset\" (of its box) and \"objects\". Per "
    "object \"role\" (mask, image or object), \"coding\" (JPEG 2000, MH, MR, MMR, JBIG, JPEG, "
    "JBIG2, uncompressed), \"compression_type\", \"width\", \"height\", \"components\", "
    "\"bits_per_component\", \"colour_space\" (number or null), \"scale\" "
    "({\"horizontal\": [n, d], \"vertical\": [n, d]} or null), \"trim\" ({\"x\", \"y\"}), "
    "\"offset\" (of its box), \"data_offset\" and \"data_length\" (its coded data; null "
    "without it). With --objects, per file also \"metadata\": its XML and UUID boxes, each "
    "\"type\" (xml or uuid), \"uuid\" (32 hex digits or null), \"page\", \"layout_object\" "
    "and \"object\" (what holds it; null for the file's own, or the page's or layout object's), "
    "\"offset\" (of its box), \"data_offset\" and \"data_length\" (what it holds, after a "
    "UUID). Offsets are bytes from the start of the file.";

// CLI11 keeps references to the fields of `options` and fills them during parsing, so the struct
// must outlive the parse. A field whose option is not given keeps the default from its
// declaration. `command` receives a pointer that `app` owns, valid as long as `app` is.
void DefineInfo(CLI::App& app, InfoOptions& options, CLI::App*& command) {
    command = app.add_subcommand("info", "Describe JPM files and one page of each");
    command->add_option("FILE", options.files, "JPM files; - reads standard input")->required();
    // The option is kept in a variable because --all-pages has to name it as its opposite below.
    auto* page = command->add_option("--page", options.page, "Page to describe, from 1")
        ->check(kFromOne);
    // Giving both is a parse error, even with "--page 1", the default: CLI11 looks at whether the
    // option was given, not at its value.
    command->add_flag("--all-pages", options.allPages, "Describe every page")->excludes(page);
    command->add_flag("--objects", options.objects,
                      "Describe each page's layout objects and objects: style, place, size, "
                      "scale, trim, coding, depth, colour space and where the data lies");
    command->add_flag("--json", options.json, "Print one JSON array, an object per file");
    // The footer is the key list, a blank line, then the examples and the text on failure. A
    // change to the JSON output needs the same change in kInfoKeys, as nothing ties the two
    // together.
    command->footer(std::string(kInfoKeys) + "\n\n" +
                    Footer({{"jpm info scan.jpm",
                             "Page count, and the size, depth and resolution of page 1"},
                            {"jpm info --json --page 2 *.jpm",
                             "Page 2 of every file as JSON, errors included"},
                            {"jpm info --objects --all-pages --json scan.jpm",
                             "Every page's layout objects, their codings and data offsets"}},
                           "a file could not be read, or has no such page"));
}

// Binds each option to a field of `options`, which must outlive the parse as in DefineInfo.
// Several fields use 0 or an empty string for "not given", and where a check refuses that value on
// the command line, the field holds it only when the option was left out.
void DefineRender(CLI::App& app, RenderOptions& options, CLI::App*& command) {
    command = app.add_subcommand("render", "Render pages to PNG, TIFF or PNM");
    command->add_option("FILE", options.files,
                        "JPM files, directories of them (files taken by content, others "
                        "skipped), or - for standard input")
        ->required();
    command->add_flag("-r,--recursive", options.recursive, "Walk the directories' subfolders too");
    // The default "all" is already in the field when capture_default_str reads it for the help
    // text, so the field's initial value and the help cannot drift apart.
    command->add_option("--pages", options.pages, "Pages: 3, 2-5, 7-, 1,3 or all")
        ->check(kPageRange)
        ->capture_default_str();
    // The name has no check here, since whether it is valid depends on the format and the number
    // of pages. PlanOutputs in OutputNames.cpp judges it: "a%x.png" is taken as it stands for one
    // page but refused for several.
    command->add_option("-o,--output", options.output,
                        "Output file; - is standard output. %d takes the page number, "
                        "zero-padded to the digits of the page count (%0Nd: to N); %s the "
                        "input's name without extension (under a directory walked, its path "
                        "there). Several pages without %d: a TIFF name holds them all, other "
                        "names become NAME-N.EXT. A name ending in / is the folder DIR/ and "
                        "means DIR/%s-%d.EXT. Several inputs need %s or a folder")
        ->required();
    // The field stays empty when the option is absent, which ChooseFormat takes as the sign to go
    // by the output name's extension.
    command->add_option("--format", options.format,
                        "png, tiff, pnm or jpeg; default from the name (png for a folder). A .pbm, "
                        ".pgm or .ppm name makes every page that type, converting as needed; "
                        "JPEG (.jpg, .jpeg) is lossy, for catalogue thumbnails")
        ->check(kImageFormat);
    // The range starts at 1, so a quality of 0 in the field can only mean that none was asked for.
    command->add_option("--quality", options.quality, "JPEG quality, 1-100 (default 85)")
        ->check(CLI::Range(1, 100));
    // Zero is refused because PageBytes in JobCount.cpp reads a zero dpi, width and height as the
    // page's own size. The pointer is kept so that --width and --height can exclude this option.
    auto* dpi = command->add_option("--dpi", options.dpi,
                        "Render at this resolution, from the page's own; the output records it")
        ->check(kFromOne);
    // --width and --height each exclude --dpi but not one another, since both together describe a
    // box to fit. CLI11 makes an exclusion work both ways, so --dpi needs no matching call.
    command->add_option("--width", options.width,
                        "Output width in pixels; with --height the page fits inside both, "
                        "keeping its aspect ratio")
        ->check(kFromOne)
        ->excludes(dpi);
    command->add_option("--height", options.height, "Output height in pixels")
        ->check(kFromOne)
        ->excludes(dpi);
    command->add_flag("-q,--quiet", options.quiet, "No progress on standard error");
    // Unlike the options checked with kFromOne, 0 may be typed here, and it means the same as
    // leaving the option out.
    command->add_option("--threads", options.threads,
                        "Decoder threads of each document; 0 shares the cores among the pages in flight")
        ->check(CLI::Range(0, 1024));
    // An empty field stands for the format's default, and the default differs by format and page
    // depth. That is why the help spells it out in words instead of capturing a value.
    command->add_option("--compression", options.compression,
                        "Deflate level 0-9 for PNG and TIFF (default 2 for PNG, 5 for TIFF), or the TIFF "
                        "coding: none, lzw, deflate, or g4 for bilevel pages (TIFF's "
                        "default: g4 for bilevel pages, deflate for the others)")
        ->check(kCompression);
    // 0 is both the default and a value that may be typed. DefaultJobs in JobCount.cpp works out a
    // count from the bytes the pages make, the number of pages and the cores.
    command->add_option("--jobs", options.jobs,
                        "Pages rendered at once, of all the files; 0 one per core the "
                        "process may use, fewer for small pages")
        ->check(CLI::Range(0, 256))
        ->capture_default_str();
    // This tests only the output file. Nothing about the settings that made it enters the help's
    // promise, so a whole image from a run at another size counts as done.
    command->add_flag("--skip-existing", options.skipExisting,
                      "Leave outputs that exist and are whole images of their format alone "
                      "(outputs appear only when complete), so an interrupted run resumes; an "
                      "empty or cut file is rendered again");
    command->add_flag("--allow-partial", options.allowPartial,
                      "Write a page some of whose objects cannot be read or decoded, drawn without "
                      "them, and still exit 0 (it is reported as partial either way)");
    command->add_option("--report", options.report,
                        "Write JSON Lines to this file: one object per page (file, page, "
                        "output, status done, skipped or failed, message, milliseconds), "
                        "then a summary (files, pages, done, skipped, failed, seconds)");
    // The `false` makes K, M and G powers of 1024 instead of 1000, so "512M" becomes 536,870,912
    // bytes.
    command->add_option("--max-memory", options.maxMemory,
                        "Memory budget of each document in bytes (suffixes K, M, G)")
        ->check(kNotNegative)
        ->transform(CLI::AsSizeValue(false));
    // No suffixes are taken here, as kFromOne allows digits only: "100M" works for --max-memory
    // but is an error for this option.
    command->add_option("--max-pixels", options.maxPixels, "Pixels one bitmap may hold")
        ->check(kFromOne);
    // The examples have to follow the naming rules in OutputNames.cpp. Page 1 of 12 becomes
    // "page-01.png" because %d pads to the two digits of the page count.
    command->footer(Footer({{"jpm render scan.jpm -o page-%d.png",
                             "Every page to its own PNG: page-01.png ... page-12.png for 12 pages"},
                            {"jpm render scan.jpm -o scan.tif --compression lzw",
                             "Every page into one multi-page TIFF, LZW-coded"},
                            {"jpm render scan.jpm --pages 3 -o page.pgm",
                             "Page 3 as a grey PGM, whatever its colours"},
                            {"jpm render scan.jpm --dpi 75 -o small-%d.png",
                             "Every page at 75 dpi, composed straight at that size"},
                            {"jpm render -r archive/ -o out/ --skip-existing --report run.jsonl",
                             "Every JPM file under archive/ to out/NAME-N.png, resuming an "
                             "earlier run, one JSON line per page in run.jsonl"},
                            {"jpm render *.jpm --width 800 --height 800 -o %s.tif",
                             "Each file into its own TIFF, pages fitting 800 x 800"},
                            {"jpm render - --pages 2 -o - --format pnm <scan.jpm | pnmtopng >page2.png",
                             "Page 2 of a document read from standard input, as PNM to another program"}},
                           "a file or page could not be read; the other pages and files are "
                           "still written"));
}

// Takes one file and one page, unlike render, so both are plain fields and not lists. The page
// defaults to 1 from StampOptions.
void DefineStamp(CLI::App& app, StampOptions& options, CLI::App*& command) {
    command = app.add_subcommand("stamp", "Write a page's embedded thumbnail");
    command->add_option("FILE", options.file, "JPM file")->required();
    command->add_option("--page", options.page, "Page, from 1")->check(kFromOne);
    command->add_option("-o,--output", options.output, "Output file; - is standard output")
        ->required();
    command->add_option("--format", options.format, "png, tiff, pnm or jpeg; default from the name")
        ->check(kImageFormat);
    command->footer(Footer({{"jpm stamp scan.jpm --page 2 -o thumb.png",
                             "The thumbnail stored with page 2, at its own size"}},
                           "a file could not be read, or the page has no thumbnail"));
}

// CLI11 fills positional arguments in the order they are defined, so FILE must be added before
// OUT; swapping the two calls would swap input and output on every existing command line.
void DefineThumbnail(CLI::App& app, ThumbnailOptions& options, CLI::App*& command) {
    command = app.add_subcommand("thumbnail", "Desktop thumbnailer: a PNG fitting SIZE");
    // The option is required, so the 128 that ThumbnailOptions starts with does not survive a
    // successful parse. The bound of 4096 applies to a side, not to the pixel total.
    command->add_option("-s,--size", options.size, "Largest side in pixels")
        ->required()
        ->check(CLI::Range(1, 4096));
    command->add_option("FILE", options.file, "JPM file")->required();
    command->add_option("OUT", options.output, "PNG file to write")->required();
    command->footer(Footer({{"jpm thumbnail -s 256 scan.jpm thumb.png",
                             "A PNG of at most 256 pixels a side: the stored thumbnail, or page 1"}},
                           "the file could not be read"));
}

}  // namespace

// Fills `app` with the four subcommands and ties them to `line`, which must stay at its address
// until parsing is over, since CLI11 writes through references to its fields. The command pointers
// are set here, before any parsing, so a pointer that is not null does not tell which subcommand
// was chosen.
void DefineCommands(CLI::App& app, CommandLine& line) {
    app.set_version_flag("--version", JPM_VERSION);
    // Exactly one subcommand must be given: none, or two at once, is a parse error.
    app.require_subcommand(1);
    app.footer(Footer({{"jpm info scan.jpm", "What the file holds"},
                       {"jpm render scan.jpm -o page-%d.png", "Every page to its own PNG"}},
                      "a file or page could not be read"));
    DefineInfo(app, line.info, line.infoCommand);
    DefineRender(app, line.render, line.renderCommand);
    DefineStamp(app, line.stamp, line.stampCommand);
    DefineThumbnail(app, line.thumbnail, line.thumbnailCommand);
}

}  // namespace cli
