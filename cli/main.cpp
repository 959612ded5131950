// SPDX-License-Identifier: MIT
// `jpm`: reads JPM compound documents through the filter.
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Docs.h"
#include "HelpFooter.h"
#include "Options.h"
#include "Report.h"
#include "ServeCommand.h"
#include "SignalCleanup.h"
#include "Suggest.h"

namespace {

// A first word that is no option and no command gets the nearest command
// named, which CLI11 would only list as an argument not expected.
std::optional<int> RefuseUnknownCommand(const CLI::App& app, int argc, char** argv) {
    // Options and an empty first word are left for CLI11 to judge.
    if (argc < 2 || argv[1][0] == '-' || argv[1][0] == 0) return std::nullopt;
    std::vector<std::string> names;
    for (const auto* command : app.get_subcommands({})) names.push_back(command->get_name());
    const std::string word = argv[1];
    if (std::ranges::find(names, word) != names.end()) return std::nullopt;
    std::string text = "unknown command '" + word + "'";
    // "rendr" is one edit from "render" and gets the hint. A word with no near command, or with
    // two equally near, gets the full list instead.
    if (const auto nearest = cli::Nearest(word, names)) {
        text += "; did you mean '" + *nearest + "'?";
    } else {
        text += "; the commands are";
        for (size_t k = 0; k < names.size(); ++k) text += (k ? ", " : " ") + names[k];
    }
    std::fprintf(stderr, "jpm: %s\n", text.c_str());
    return cli::kExitUsage;
}

// A long option the command does not take gets the nearest one it does
// named, which CLI11 would only list as an argument not expected.
std::optional<int> RefuseUnknownOption(CLI::App& app, int argc, char** argv) {
    if (argc < 3) return std::nullopt;
    const CLI::App* command = nullptr;
    for (const CLI::App* candidate : app.get_subcommands({}))
        if (candidate->get_name() == argv[1]) command = candidate;
    if (!command) return std::nullopt;
    std::vector<std::string> names;
    for (const CLI::App* owner : {command, static_cast<const CLI::App*>(&app)})
        for (const CLI::Option* option : owner->get_options())
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (int k = 2; k < argc; ++k) {
        const std::string argument = argv[k];
        if (argument == "--") break;
        if (!argument.starts_with("--")) continue;
        const std::string word = argument.substr(0, argument.find('='));
        if (std::ranges::find(names, word) != names.end()) continue;
        std::string text = "unknown option '" + word + "' for " + command->get_name();
        if (const auto nearest = cli::Nearest(word, names)) text += "; did you mean '" + *nearest + "'?";
        else text += "; see jpm " + command->get_name() + " --help";
        std::fprintf(stderr, "jpm: %s\n", text.c_str());
        return cli::kExitUsage;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Reads JPM compound document images", "jpm"};
    cli::CommandLine line;
    cli::DefineCommands(app, line);
    cli::ArchiveCommands archive;
    cli::DefineArchiveCommands(app, archive);
    serve::ServeCommandOptions served;
    CLI::App* serveCommand = serve::DefineServeCommand(app, served);
    serveCommand->footer(cli::Footer(
        {{"jpm serve collection/", "Every document under collection/ at http://127.0.0.1:8182/, with a viewer"},
         {"jpm serve --host 0.0.0.0 --threads 8 --cache 2G --base-url https://iiif.example.org collection/",
          "Behind a front proxy: the links written name the public address"}},
        "serving ended on an unexpected failure", "the address could not be listened on"));
    if (const auto generated = docs::GenerateIfAsked(app, argc, argv)) return *generated;
    if (const auto refused = RefuseUnknownCommand(app, argc, argv)) return *refused;
    if (const auto refused = RefuseUnknownOption(app, argc, argv)) return *refused;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version are "errors" that succeed.
        return app.exit(error) == 0 ? cli::kExitOk : cli::kExitUsage;
    }
    cli::InstallCleanupHandlers();
    // A reader gone from a pipe, or the file size limit reached, is a failed
    // write of one output (reported, its temporary removed), not the end of
    // the whole run.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        if (line.infoCommand->parsed()) return cli::RunInfo(line.info);
        if (line.renderCommand->parsed()) return cli::RunRender(line.render);
        if (line.stampCommand->parsed()) return cli::RunStamp(line.stamp);
        if (line.thumbnailCommand->parsed()) return cli::RunThumbnail(line.thumbnail);
        if (archive.pdfCommand->parsed()) return cli::RunPdf(archive.pdf);
        if (archive.extractCommand->parsed()) return cli::RunExtract(archive.extract);
        if (archive.checkCommand->parsed()) return cli::RunCheck(archive.check);
        if (serveCommand->parsed()) return serve::RunServe(served);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "jpm: %s\n", error.what());
        return cli::kExitFileFailed;
    }
    return cli::kExitUsage;
}
