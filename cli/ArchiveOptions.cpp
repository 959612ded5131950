#include "ArchiveOptions.h"

namespace cli {

void DefineArchiveCommands(CLI::App& app, ArchiveCommands& commands) {
    commands.pdfCommand = app.add_subcommand("pdf", "Write JPM pages as one PDF, keeping the coded data");
    commands.pdfCommand->add_option("FILE", commands.pdf.files, "JPM files, their pages in order")->required();
    commands.pdfCommand->add_option("-o,--output", commands.pdf.output, "PDF file to write")->required();
    commands.pdfCommand->add_flag("--pdfa", commands.pdf.pdfa, "Write PDF/A-2b");

    commands.extractCommand =
        app.add_subcommand("extract", "Write every object's coded data as it is, with manifest.json");
    commands.extractCommand->add_option("FILE", commands.extract.file, "JPM file")->required();
    commands.extractCommand->add_option("-o,--output", commands.extract.directory, "Folder to write into")
        ->required();
    commands.extractCommand->add_flag("--jp2", commands.extract.jp2,
                                      "Wrap JPEG 2000 codestreams with the object's own header boxes");

    commands.checkCommand = app.add_subcommand("check", "Validate JPM files: exit 0 when every one is valid");
    commands.checkCommand->add_option("FILE", commands.check.files, "JPM files")->required();
    commands.checkCommand->add_flag("--json", commands.check.json, "Print one JSON array, an object per file");
}

}  // namespace cli
