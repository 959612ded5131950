// SPDX-License-Identifier: MIT
// Every subcommand and option of `jpm`, defined in one place so help, manual
// pages and shell completion all come from the same definitions.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct InfoOptions {
    std::vector<std::string> files;
    uint32_t page = 1;
    bool json = false;
    bool objects = false;   // every layout object and object of the page
    bool allPages = false;  // every page, not just --page
};

struct RenderOptions {
    std::vector<std::string> files;  // JPM files, directories, or - for standard input
    bool recursive = false;
    std::string pages = "all";
    std::string output;
    std::string format;  // empty: from the output name
    bool quiet = false;
    int threads = 0;
    std::string compression;  // empty: the format's default
    int quality = 0;          // JPEG; 0 its default
    int jobs = 0;  // 0: the cores the process may use
    bool skipExisting = false;
    bool allowPartial = false;  // write pages drawn without some of their objects
    std::string report;  // JSON Lines file; empty: none
    uint32_t dpi = 0;    // output size: 0 the page's own
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t maxMemory = 0;  // 0: the toolkit's default
    uint64_t maxPixels = 0;
};

struct StampOptions {
    std::string file;
    uint32_t page = 1;
    std::string output;
    std::string format;
};

struct ThumbnailOptions {
    uint32_t size = 128;
    std::string file;
    std::string output;
};

struct CommandLine {
    InfoOptions info;
    RenderOptions render;
    StampOptions stamp;
    ThumbnailOptions thumbnail;
    CLI::App* infoCommand = nullptr;
    CLI::App* renderCommand = nullptr;
    CLI::App* stampCommand = nullptr;
    CLI::App* thumbnailCommand = nullptr;
};

void DefineCommands(CLI::App& app, CommandLine& line);

}  // namespace cli
