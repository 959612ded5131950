// SPDX-License-Identifier: MIT
#include "ArchiveOptions.h"

#include "HelpFooter.h"

namespace cli {

// Builds the command line of three subcommands, pdf, extract and check, on the given app. Each
// option is bound by reference to a field of the commands struct, so nothing is filled in here:
// the values arrive when the app parses its arguments. The struct must therefore stay alive and in
// place until the parse is over. An option left out keeps its field's initial value, which is how
// later code sees that it was not given. The app owns the subcommands, and the struct keeps plain
// pointers to them.
void DefineArchiveCommands(CLI::App& app, ArchiveCommands& commands) {
    commands.pdfCommand = app.add_subcommand("pdf", "Write JPM pages as one PDF, keeping the coded data");
    // The vector takes one or more names and keeps them in the order typed.
    commands.pdfCommand->add_option("FILE", commands.pdf.files, "JPM files, their pages in order")->required();
    commands.pdfCommand->add_option("-o,--output", commands.pdf.output,
                                    "PDF file to write; with %s, one per input named after it")->required();
    commands.pdfCommand->add_flag("--pdfa", commands.pdf.pdfa, "Write PDF/A-2b");
    // The range check runs on typed values alone, so --dpi 0 is refused while leaving the option
    // out keeps the field at 0, which stands for 150.
    commands.pdfCommand->add_option("--dpi", commands.pdf.dpi,
                                    "The resolution of pages that declare none (default 150); a page's own is kept")
        ->check(CLI::Range(1, 1000000));
    commands.pdfCommand->add_flag("--allow-partial", commands.pdf.allowPartial,
                                  "Exit 0 although objects whose data is missing or damaged were left out");
    commands.pdfCommand->footer(
        Footer({{"jpm pdf scan.jpm -o scan.pdf", "Every page as a PDF page, the coded layers kept as they are"},
                {"jpm pdf --pdfa part1.jpm part2.jpm -o volume.pdf",
                 "Two documents' pages, in order, as one PDF/A-2b file"}},
               "a file could not be read; nothing is written"));

    commands.extractCommand =
        app.add_subcommand("extract", "Write every object's coded data as it is, with manifest.json");
    // Bound to a single string, so it takes one name, unlike the vectors of pdf and check.
    commands.extractCommand->add_option("FILE", commands.extract.file, "JPM file")->required();
    commands.extractCommand->add_option("-o,--output", commands.extract.directory, "Folder to write into. Every file is written under a temporary name and "
                                        "renamed into place only once all are complete, manifest.json last, so a "
                                        "failed extract changes nothing there; a link at one of the names is "
                                        "replaced, not written through. The files an earlier extract's "
                                        "manifest.json there lists and the new one does not are then removed; "
                                        "nothing else in the folder is touched")
        ->required();
    commands.extractCommand->add_flag("--jp2", commands.extract.jp2,
                                      "Wrap JPEG 2000 codestreams with the object's own header boxes");
    commands.extractCommand->add_flag("--allow-partial", commands.extract.allowPartial,
                                      "Exit 0 although objects without coded data in the file were left out, or "
                                      "objects whose data does not decode were written as they are");
    commands.extractCommand->footer(
        Footer({{"jpm extract scan.jpm -o scan-parts/",
                 "Every object's data as it is in the file, and manifest.json describing them"},
                {"jpm extract --jp2 scan.jpm -o scan-parts/", "JPEG 2000 objects as JP2 files"}},
               "the file could not be read"));

    // RunCheck succeeds when the valid count equals the file count and no input was unreadable:
    // three files with two valid give kExitFileFailed. Skipped files do not count against it.
    commands.checkCommand = app.add_subcommand("check", "Validate JPM files: exit 0 when every one is valid");
    commands.checkCommand->add_option("FILE", commands.check.files,
                                      "JPM files, or folders whose JPM files are checked (by content; "
                                      "other files are skipped)")
        ->required();
    commands.checkCommand->add_flag("-r,--recursive", commands.check.recursive, "Walk folders' subfolders too");
    // The array goes to stdout and the closing summary to stderr, so redirected output stays
    // parseable.
    commands.checkCommand->add_flag("--json", commands.check.json, "Print one JSON array, an object per file");
    // An empty name means no report. A report that cannot be opened ends RunCheck before the first
    // file is checked.
    commands.checkCommand->add_option("--report", commands.check.report,
                                      "Write one record per file as it is checked (file, status, pages, errors, "
                                      "warnings, message): CSV for a .csv name, else JSON Lines ending with a "
                                      "summary object");
    // Two failure texts, because RunCheck returns kExitCannotWrite for a failed report, even when
    // every file is valid.
    commands.checkCommand->footer(
        Footer({{"jpm check scan.jpm", "Every problem with its page, object, box and file offset"},
                {"jpm check --json *.jpm >report.json", "Every file's problems as JSON"},
                {"jpm check -r archive/ --report check.csv", "A whole tree, one CSV row per file, and a summary"}},
               "a file is not valid or could not be read", "the report could not be written"));
}

}  // namespace cli
