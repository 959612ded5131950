// `jpm`: reads JPM compound documents through the filter.
#include <cstdio>
#include <exception>

#include "Commands.h"
#include "Docs.h"
#include "Options.h"
#include "Report.h"
#include "SignalCleanup.h"

int main(int argc, char** argv) {
    CLI::App app{"Reads JPM compound document images", "jpm"};
    cli::CommandLine line;
    cli::DefineCommands(app, line);
    if (const auto generated = docs::GenerateIfAsked(app, argc, argv)) return *generated;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version are "errors" that succeed.
        return app.exit(error) == 0 ? cli::kExitOk : cli::kExitUsage;
    }
    cli::InstallCleanupHandlers();
    try {
        if (line.infoCommand->parsed()) return cli::RunInfo(line.info);
        if (line.renderCommand->parsed()) return cli::RunRender(line.render);
        if (line.stampCommand->parsed()) return cli::RunStamp(line.stamp);
        if (line.thumbnailCommand->parsed()) return cli::RunThumbnail(line.thumbnail);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "jpm: %s\n", error.what());
        return cli::kExitFileFailed;
    }
    return cli::kExitUsage;
}
