// SPDX-License-Identifier: MIT
#include "ServeCommand.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "Server.h"
#include "Service.h"

#ifndef JPM_VIEWER_FILES
// Declares the options of the serve command and turns them into a running server.
// DefineServeCommand ties the options to fields of the caller's ServeCommandOptions, so that
// object must outlive the parse, and RunServe belongs after it. RunServe copies the fields into
// the settings of the service and of the server, then stays in ServeUntilSignalled until the
// server ends. A build can set both macros here to say where the viewer's files are.
#define JPM_VIEWER_FILES ""
#endif
#ifndef JPM_VIEWER_FROM_BIN
#define JPM_VIEWER_FROM_BIN "../share/jpm/openseadragon"
#endif

namespace serve {
namespace {

// The viewer's files where the install put them, found from the running
// command's own place; else the source tree's npm folder this build was
// made from.
std::string InstalledViewerFiles() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // With the default macro, a command at /usr/bin/jpm looks in /usr/share/jpm/openseadragon.
        const std::filesystem::path installed = (self.parent_path() / JPM_VIEWER_FROM_BIN).lexically_normal();
        // Looks for the script itself, so a folder without it does not count as installed.
        if (std::filesystem::exists(installed / "openseadragon.min.js", error)) return installed.string();
    }
    return JPM_VIEWER_FILES;
}

}  // namespace

CLI::App* DefineServeCommand(CLI::App& app, ServeCommandOptions& options) {
    auto* command = app.add_subcommand("serve", "Serve the JPM documents of a folder over IIIF, with a viewer");
    command->add_option("DIR", options.folder, "Folder of .jpm files, subfolders included")->required()->check(CLI::ExistingDirectory);
    // The help shows the default the field holds at this moment, so options must not be changed
    // between here and the parse.
    command->add_option("--host", options.host, "Address to listen on")->capture_default_str();
    command->add_option("--port", options.port, "Port to listen on; 0: one the system chooses")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    command->add_option("--threads", options.threads, "Requests answered at once; 0: one per core")
        ->check(CLI::Range(0u, 1024u));
    // With false, KB means 1024 bytes just as K does: 64M gives 67108864.
    command->add_option("--cache", options.cache, "Memory for composed pages and recent tiles (suffixes K, M, G)")
        ->transform(CLI::AsSizeValue(false));
    command->add_option("--base-url", options.baseUrl,
                        "The URL clients reach the server at, for the links it writes; default http:// and the Host asked");
    command->add_option("--max-area", options.maxArea, "Pixels one response may hold")->check(CLI::Range(uint64_t{1}, uint64_t{1} << 32));
    command->add_option("--max-side", options.maxSide, "Width and height one response may have")->check(CLI::Range(1u, 65535u));
    command->add_option("--max-composed", options.maxComposed, "Pixels of the page one request may compose")
        ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 34));
    command->add_option("--max-seconds", options.maxSeconds, "Seconds one request may render for; then 503")
        ->check(CLI::Range(0.0, 86400.0));
    command->add_option("--viewer-files", options.viewerFiles, "OpenSeadragon's build folder (default: the one installed)");
    return command;
}

int RunServe(const ServeCommandOptions& options) {
    ServiceOptions service;
    service.root = options.folder;
    service.baseUrl = options.baseUrl;
    while (!service.baseUrl.empty() && service.baseUrl.back() == '/') service.baseUrl.pop_back();
    service.cacheBytes = options.cache;
    // One option limits both sides, so it is passed twice, before the area.
    service.limits = {options.maxSide, options.maxSide, options.maxArea};
    service.maxComposedPixels = options.maxComposed;
    service.maxSeconds = options.maxSeconds;
    service.viewerFiles = options.viewerFiles.empty() ? InstalledViewerFiles() : options.viewerFiles;
    // Every thread may hold a document of the same file: all are kept.
    const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    service.idleDocuments = std::max<size_t>(service.idleDocuments, threads);
    Service served(service);
    // Exit status 2 is for the folder; ServeUntilSignalled returns 3 when it cannot listen.
    if (!served.valid()) {
        std::fprintf(stderr, "jpm serve: %s is not a folder\n", options.folder.c_str());
        return 2;
    }
    ServerOptions server;
    server.host = options.host;
    server.port = options.port;
    server.threads = options.threads;
    return ServeUntilSignalled(served, server);
}

}  // namespace serve
