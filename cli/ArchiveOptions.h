// SPDX-License-Identifier: MIT
// The subcommands that take JPM files out losslessly or validate them:
// `jpm pdf`, `jpm extract`, `jpm check`.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace cli {

struct PdfCommandOptions {
    std::vector<std::string> files;
    std::string output;  // %s: one PDF per input, named after it
    bool pdfa = false;
    bool allowPartial = false;  // exit 0 although objects were left out
    uint32_t dpi = 0;           // pages that declare no resolution; 0: 150
};

struct ExtractOptions {
    std::string file;
    std::string directory;
    bool jp2 = false;
    bool allowPartial = false;  // exit 0 although objects without data were left out
};

struct CheckOptions {
    std::vector<std::string> files;  // JPM files, or folders walked for them
    bool recursive = false;
    bool json = false;
    std::string report;  // one record per file: CSV for a .csv name, else JSON Lines; empty: none
};

struct ArchiveCommands {
    PdfCommandOptions pdf;
    ExtractOptions extract;
    CheckOptions check;
    CLI::App* pdfCommand = nullptr;
    CLI::App* extractCommand = nullptr;
    CLI::App* checkCommand = nullptr;
};

void DefineArchiveCommands(CLI::App& app, ArchiveCommands& commands);

}  // namespace cli
