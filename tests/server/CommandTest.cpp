// SPDX-License-Identifier: MIT
// `jpm serve` as a process: it drains the request in flight when SIGTERM
// comes and exits 0, and its viewer, loaded in headless Chromium, opens the
// document's pages and draws the page's picture from the server's tiles.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "ServerFixture.h"

namespace servetest {
namespace {

// A `jpm serve` child on a port the system chooses.
class ServeProcess {
public:
    explicit ServeProcess(const fs::path& folder) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(JPM_COMMAND, JPM_COMMAND, "serve", folder.c_str(), "--port", "0", "--threads", "4", "--viewer-files",
                    JPM_VIEWER_FILES, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* said = ::fdopen(out[0], "r");
        char line[256] = {};
        if (said && std::fgets(line, sizeof line, said)) {
            std::smatch found;
            const std::string text = line;
            if (std::regex_search(text, found, std::regex(":([0-9]+)/"))) port_ = std::stoi(found[1]);
        }
        if (said) std::fclose(said);
    }
    ~ServeProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The exit status, waiting at most about a minute (a hang guard); -1
    // when it did not end.
    int Wait() {
        for (int tries = 0; tries < 600; ++tries) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(100000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool exited_ = false;
};

// One response: its status and body, read by its Content-Length.
std::pair<int, std::string> ReadResponse(int socket, std::string& pending) {
    char buffer[65536];
    size_t headerEnd;
    while ((headerEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) return {0, {}};
        pending.append(buffer, size_t(got));
    }
    const std::string head = pending.substr(0, headerEnd);
    std::smatch found;
    int status = 0;
    if (std::regex_search(head, found, std::regex("^HTTP/1\\.1 ([0-9]+)"))) status = std::stoi(found[1]);
    size_t length = 0;
    if (std::regex_search(head, found, std::regex("Content-Length: ([0-9]+)", std::regex::icase)))
        length = std::stoul(found[1]);
    while (pending.size() < headerEnd + 4 + length) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) return {0, {}};
        pending.append(buffer, size_t(got));
    }
    std::string body = pending.substr(headerEnd + 4, length);
    pending.erase(0, headerEnd + 4 + length);
    return {status, body};
}

class ServeCommand : public ServedFolder {};

TEST_F(ServeCommand, SigtermAnswersTheRequestInFlightThenExits) {
    ServeProcess server(root_);
    ASSERT_GT(server.port(), 0);
    const int socket = Connect(server.port());
    ASSERT_GE(socket, 0);
    std::string pending;
    // A first request on the connection proves a worker holds it.
    ASSERT_TRUE(Send(socket, "GET /iiif/3/sample/info.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_EQ(ReadResponse(socket, pending).first, 200);
    // The next request is whole when the signal comes, and a worker is on
    // it: the connection's worker waits for it and starts at once (a
    // request not yet read whole may be dropped by a stopping server).
    ASSERT_TRUE(Send(socket, "GET /iiif/3/sample;2/0,0,700,500/max/0/default.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ::usleep(50000);
    ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
    const auto [status, body] = ReadResponse(socket, pending);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Differences(ReadPng(body), Window(RenderedByCommand(sample_, 2), 0, 0, 700, 500)), 0u);
    ::close(socket);
    EXPECT_EQ(server.Wait(), 0);
    // Nothing listens any more.
    const int after = Connect(server.port());
    EXPECT_LT(after, 0);
    if (after >= 0) ::close(after);
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

TEST_F(ServeCommand, TheViewerShowsThePagesInHeadlessChromium) {
    ServeProcess server(root_);
    ASSERT_GT(server.port(), 0);
    const fs::path profile = scratch_ / "chromium-profile";
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/view/sub%2Ftwo%20words?still";
    std::string chromium = "chromium --headless --disable-gpu --hide-scrollbars --no-first-run --disable-quic "
                           "--disable-background-networking --disable-component-update --disable-sync --user-data-dir=" +
                           Quote(profile.string()) + " --virtual-time-budget=20000 --run-all-compositor-stages-before-draw --window-size=1000,800";
    if (::geteuid() == 0) chromium += " --no-sandbox";
    // The page's state as the viewer's handlers left it. On a loaded
    // machine the browser may give up its time budget before the viewer
    // opened; a few loads are allowed for that, never for a failed one.
    std::string dom;
    for (int load = 0; load < 3; ++load) {
        FILE* dump = ::popen((chromium + " --dump-dom " + Quote(url) + " 2>/dev/null").c_str(), "r");
        ASSERT_NE(dump, nullptr);
        dom.clear();
        char buffer[4096];
        while (size_t got = std::fread(buffer, 1, sizeof buffer, dump)) dom.append(buffer, got);
        ::pclose(dump);
        const bool drawn = dom.find("data-opened=\"1\"") != std::string::npos &&
                           dom.find("data-probe=") != std::string::npos;
        if (drawn || dom.find("data-failed") != std::string::npos) break;
    }
    std::smatch found;
    ASSERT_TRUE(std::regex_search(dom, found, std::regex("<div id=\"status\"([^>]*)>([^<]*)<"))) << dom.substr(0, 2000);
    const std::string attributes = found[1], text = found[2];
    EXPECT_NE(attributes.find("data-opened=\"1\""), std::string::npos) << attributes;
    EXPECT_EQ(attributes.find("data-failed"), std::string::npos) << attributes;
    EXPECT_NE(text.find("page 1 of 2"), std::string::npos) << text;
    ASSERT_TRUE(std::regex_search(attributes, found, std::regex("data-tiles=\"([0-9]+)\"")));
    EXPECT_GT(std::stoi(found[1]), 0);

    // The picture: what the viewer's canvas shows at a grid of the page's
    // points, against the page rendered by `jpm render`.
    ASSERT_TRUE(std::regex_search(attributes, found, std::regex("data-probe=\"([^\"]*)\""))) << attributes;
    const std::string probe = std::regex_replace(std::string(found[1]), std::regex("&quot;"), "\"");
    const auto points = nlohmann::json::parse(probe, nullptr, false);
    ASSERT_TRUE(points.is_array()) << probe;
    ASSERT_EQ(points.size(), 81u);
    const Pixels page = RenderedByCommand(sample_, 1);
    ASSERT_FALSE(page.empty());
    int near = 0;
    for (const auto& point : points) {
        const uint32_t x = point[0], y = point[1];
        ASSERT_LT(x, page.width);
        ASSERT_LT(y, page.height);
        int distance = 0;
        for (uint32_t c = 0; c < 3; ++c) distance = std::max(distance, std::abs(point[2 + c].get<int>() - int(page.at(x, y, c))));
        near += distance <= 40;
    }
    // Most points agree; a few fall on edges that the viewer's scaling
    // blends with their neighbours.
    EXPECT_GE(near * 10, int(points.size()) * 9) << near << " of " << points.size() << ": " << probe;
}

}  // namespace
}  // namespace servetest
