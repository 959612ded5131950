// `jpm`: reads JPM compound documents through the filter.
#include <cstdio>
#include <exception>

#include "Commands.h"
#include "Docs.h"
#include "Options.h"
#include "Report.h"

int main(int argc, char** argv) {
    CLI::App app{"Reads JPM compound document images", "jpm"};
    cli::CommandLine line;
    cli::DefineCommands(app, line);
    cli::ArchiveCommands archive;
    cli::DefineArchiveCommands(app, archive);
    if (const auto generated = docs::GenerateIfAsked(app, argc, argv)) return *generated;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version are "errors" that succeed.
        return app.exit(error) == 0 ? cli::kExitOk : cli::kExitUsage;
    }
    try {
        if (line.infoCommand->parsed()) return cli::RunInfo(line.info);
        if (line.renderCommand->parsed()) return cli::RunRender(line.render);
        if (line.stampCommand->parsed()) return cli::RunStamp(line.stamp);
        if (line.thumbnailCommand->parsed()) return cli::RunThumbnail(line.thumbnail);
        if (archive.pdfCommand->parsed()) return cli::RunPdf(archive.pdf);
        if (archive.extractCommand->parsed()) return cli::RunExtract(archive.extract);
        if (archive.checkCommand->parsed()) return cli::RunCheck(archive.check);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "jpm: %s\n", error.what());
        return cli::kExitFileFailed;
    }
    return cli::kExitUsage;
}
