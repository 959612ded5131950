// SPDX-License-Identifier: MIT
// A served folder made for each test (the sample, a copy in a subfolder
// under a name with a space, a file that only looks like JPM, links that
// point in and out), a server on it bound to 127.0.0.1 on a port the
// system chooses, and the readers the tests check responses with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Server.h"
#include "Service.h"

namespace servetest {

namespace fs = std::filesystem;

// Decoded pixels, one byte a sample.
struct Pixels {
    uint32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> samples;
    bool empty() const { return width == 0; }
    uint8_t at(uint32_t x, uint32_t y, uint32_t c) const { return samples[(size_t(y) * width + x) * channels + c]; }
};

// By libpng, as grey or RGB as stored; empty when not a PNG.
Pixels ReadPng(const std::string& bytes);
Pixels ReadPngFile(const fs::path& file);
// By libjpeg-turbo; empty when not a JPEG.
Pixels ReadJpeg(const std::string& bytes);

// `jpm render FILE --pages N [--width W] -o OUT.png`, read back by libpng.
Pixels RenderedByCommand(const fs::path& file, uint32_t page, uint32_t width = 0);

// The window of `pixels`, mirrored left to right then turned clockwise.
Pixels Window(const Pixels& pixels, uint32_t x, uint32_t y, uint32_t width, uint32_t height, bool mirror = false,
              uint32_t rotation = 0);

// Samples that differ.
size_t Differences(const Pixels& a, const Pixels& b);

// A connection to 127.0.0.1:port that waits at most two minutes for
// replies; -1 when none. Send sends all of `text`.
int Connect(int port);
bool Send(int socket, const std::string& text);
// The header block of the reply to a GET of `target` sent as it is.
std::string RawHead(int port, const std::string& target);

struct Reply {
    int status = 0;  // 0: no answer
    std::string type;
    std::string body;
    std::multimap<std::string, std::string> headers;
    std::string header(const std::string& name) const;
};

class ServedFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    Reply Get(const std::string& target, const std::vector<std::pair<std::string, std::string>>& headers = {}) const;
    static std::string Base();

    static fs::path scratch_;   // holds the served folder and what lies outside it
    static fs::path root_;      // the served folder
    static fs::path sample_;    // root_/sample.jpm
    static int port_;

private:
    static std::unique_ptr<serve::Service> service_;
    static std::unique_ptr<serve::HttpServer> server_;
    static std::thread running_;
};

}  // namespace servetest
