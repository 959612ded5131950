// SPDX-License-Identifier: MIT
// `jpm serve DIR`: its options and its run.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace serve {

struct ServeCommandOptions {
    std::string folder;
    std::string host = "127.0.0.1";
    int port = 8182;
    unsigned threads = 0;
    uint64_t cache = uint64_t{256} << 20;
    std::string baseUrl;
    uint64_t maxArea = uint64_t{40} << 20;
    uint32_t maxSide = 10000;
    uint64_t maxComposed = uint64_t{200} << 20;
    double maxSeconds = 30;
    std::string viewerFiles;
};

// Adds the command; returns it so main can ask whether it was given.
CLI::App* DefineServeCommand(CLI::App& app, ServeCommandOptions& options);
int RunServe(const ServeCommandOptions& options);

}  // namespace serve
