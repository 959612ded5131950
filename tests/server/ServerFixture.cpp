// SPDX-License-Identifier: MIT
#include "ServerFixture.h"

#include <httplib.h>
#include <png.h>
#include <turbojpeg.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace servetest {

// Serves a scratch folder over HTTP for a whole test suite and gives the tests other ways to work
// out what a reply should hold. SetUpTestSuite fills the folder, builds the service and the server
// into these statics, and leaves the server running on a thread; Get and Base then address the
// port it bound. Image bodies decode through libpng or libjpeg-turbo into Pixels, which
// Differences can set against a render by the command line, cropped and turned by Window.
// TearDownTestSuite must stop the server before the thread can be joined, and only then are the
// server and the service freed.
fs::path ServedFolder::scratch_;
fs::path ServedFolder::root_;
fs::path ServedFolder::sample_;
int ServedFolder::port_ = 0;
std::unique_ptr<serve::Service> ServedFolder::service_;
std::unique_ptr<serve::HttpServer> ServedFolder::server_;
std::thread ServedFolder::running_;

namespace {

// The caller zeroes `image` and sets its version first. A non-null `memory` picks the memory
// reader, otherwise `file` is opened; a failure in either stage gives empty Pixels.
Pixels FromPngImage(png_image& image, const void* memory, size_t size, const char* file) {
    Pixels pixels;
    const bool begun = memory ? png_image_begin_read_from_memory(&image, memory, size)
                              : png_image_begin_read_from_file(&image, file);
    if (!begun) return pixels;
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    // Setting the format asks libpng to convert to 8-bit samples without alpha. It must come
    // before PNG_IMAGE_SIZE, which computes the buffer size from it.
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    pixels.width = image.width;
    pixels.height = image.height;
    pixels.channels = colour ? 3 : 1;
    pixels.samples.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, the layout Pixels::at indexes.
    if (!png_image_finish_read(&image, nullptr, pixels.samples.data(), 0, nullptr)) return Pixels{};
    return pixels;
}

}  // namespace

// On success the caller owns the descriptor and has to close it.
int Connect(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    // The limit holds for one recv call, not for a whole reply that keeps trickling in.
    timeval wait{120, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return socket;
}

bool Send(int socket, const std::string& text) {
    // One send call, so a short count is reported as false rather than continued. MSG_NOSIGNAL
    // turns a closed peer into an error; without it SIGPIPE would end the test process.
    return ::send(socket, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// The target goes into the request line unencoded, so a test can send paths that a client library
// might rewrite.
std::string RawHead(int port, const std::string& target) {
    const int socket = Connect(port);
    if (socket < 0) return {};
    std::string head;
    if (Send(socket, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                         "\r\nConnection: close\r\n\r\n")) {
        char buffer[4096];
        // Searching all that has arrived, not just the last chunk, finds a blank line split
        // between two reads.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            head.append(buffer, size_t(got));
        }
    }
    ::close(socket);
    // Each header line with its end.
    return head.substr(0, head.find("\r\n\r\n") + 2);
}

Pixels ReadPng(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    return FromPngImage(image, bytes.data(), bytes.size(), nullptr);
}

Pixels ReadPngFile(const fs::path& file) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    return FromPngImage(image, nullptr, 0, file.c_str());
}

Pixels ReadJpeg(const std::string& bytes) {
    Pixels pixels;
    tjhandle handle = tjInitDecompress();
    if (!handle) return pixels;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // The cast only suits a signature without const; the decoder reads these bytes and does not
    // change them.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    if (tjDecompressHeader3(handle, data, bytes.size(), &width, &height, &subsampling, &colourspace) == 0) {
        pixels.width = uint32_t(width);
        pixels.height = uint32_t(height);
        // Grey stays at one channel so that it can be compared with a grey PNG, since Differences
        // rejects unequal channel counts.
        pixels.channels = colourspace == TJCS_GRAY ? 1 : 3;
        pixels.samples.resize(size_t(width) * height * pixels.channels);
        if (tjDecompress2(handle, data, bytes.size(), pixels.samples.data(), width, 0, height,
                          pixels.channels == 1 ? TJPF_GRAY : TJPF_RGB, 0) != 0)
            pixels = Pixels{};
    }
    tjDestroy(handle);
    return pixels;
}

// Makes one shell word. A quote inside closes the string, adds an escaped quote and reopens it:
// it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Results are kept for the life of the process by file, page and width, so a repeated request runs
// no command. A failed render is kept too, as empty Pixels. The map has no lock, so calls belong
// on one thread.
Pixels RenderedByCommand(const fs::path& file, uint32_t page, uint32_t width) {
    static std::map<std::string, Pixels> made;
    const std::string key = file.string() + "|" + std::to_string(page) + "|" + std::to_string(width);
    if (const auto found = made.find(key); found != made.end()) return found->second;
    // The process id separates test programs running at once; the map's size separates renders
    // within one, as it grows with each new key.
    const fs::path out = fs::temp_directory_path() /
                         ("jpm-serve-reference-" + std::to_string(::getpid()) + "-" + std::to_string(made.size()) + ".png");
    std::string command = Quoted(JPM_COMMAND) + " render -q " + Quoted(file.string()) + " --pages " +
                          std::to_string(page) + " -o " + Quoted(out.string());
    if (width) command += " --width " + std::to_string(width);
    Pixels pixels;
    if (std::system(command.c_str()) == 0) pixels = ReadPngFile(out);
    std::error_code ignored;
    fs::remove(out, ignored);
    made[key] = pixels;
    return pixels;
}

// x, y, width and height are in source pixels, before any turn, and the window must lie inside
// `pixels` because at() checks no bounds. A quarter turn swaps the output's sides.
Pixels Window(const Pixels& pixels, uint32_t x, uint32_t y, uint32_t width, uint32_t height, bool mirror,
              uint32_t rotation) {
    const bool sideways = rotation == 90 || rotation == 270;
    Pixels out;
    out.width = sideways ? height : width;
    out.height = sideways ? width : height;
    out.channels = pixels.channels;
    out.samples.resize(size_t(width) * height * pixels.channels);
    for (uint32_t oy = 0; oy < out.height; ++oy)
        for (uint32_t ox = 0; ox < out.width; ++ox) {
            // Undo the turn, then the mirror, to find the source pixel.
            uint32_t u = ox, v = oy;
            // For a window 4 wide and 3 high turned by 90, the output is 3 wide and 4 high, and
            // its pixel (0,0) comes from u = 0, v = 2: the bottom left corner moves to the top
            // left.
            if (rotation == 90) { u = oy; v = height - 1 - ox; }
            if (rotation == 180) { u = width - 1 - ox; v = height - 1 - oy; }
            if (rotation == 270) { u = width - 1 - oy; v = ox; }
            if (mirror) u = width - 1 - u;
            for (uint32_t c = 0; c < pixels.channels; ++c)
                out.samples[(size_t(oy) * out.width + ox) * out.channels + c] = pixels.at(x + u, y + v, c);
        }
    return out;
}

// A different shape gives SIZE_MAX, which no test can take for a match. Two empty images give 0,
// so check empty() before trusting a zero.
size_t Differences(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return SIZE_MAX;
    size_t differ = 0;
    for (size_t k = 0; k < a.samples.size(); ++k) differ += a.samples[k] != b.samples[k];
    return differ;
}

// The lookup is case-sensitive, and an absent header reads the same as an empty one.
std::string Reply::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string{} : found->second;
}

// googletest calls this once for the suite, so its tests share one folder and one server. A failed
// ASSERT returns early and leaves the later statics null.
void ServedFolder::SetUpTestSuite() {
    // mkdtemp writes the chosen name over the X's, hence a mutable string.
    std::string pattern = (fs::temp_directory_path() / "jpm-serve-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    root_ = scratch_ / "served";
    fs::create_directories(root_ / "sub");
    fs::create_directories(scratch_ / "outside");
    sample_ = root_ / "sample.jpm";
    fs::copy_file(JPM_SAMPLE, sample_);
    fs::copy_file(JPM_SAMPLE, root_ / "sub" / "two words.jpm");
    // Real documents outside the root mean that a refused request cannot be explained by a missing
    // file.
    fs::copy_file(JPM_SAMPLE, scratch_ / "outside" / "secret.jpm");
    fs::copy_file(JPM_SAMPLE, scratch_ / "secret.jpm");
    std::ofstream(root_ / "fake.jpm") << "not a JPM file at all\n";
    std::ofstream(root_ / "notes.txt") << "not served\n";
    fs::create_symlink(scratch_ / "outside" / "secret.jpm", root_ / "out.jpm");
    fs::create_symlink("sample.jpm", root_ / "inside.jpm");
    fs::create_directory_symlink(scratch_ / "outside", root_ / "linkdir");

    serve::ServiceOptions options;
    options.root = root_;
    options.cacheBytes = size_t{64} << 20;
    options.limits = {4000, 8000, uint64_t{20} << 20};
    options.viewerFiles = JPM_VIEWER_FILES;
    service_ = std::make_unique<serve::Service>(options);
    ASSERT_TRUE(service_->valid());
    serve::ServerOptions server;
    server.port = 0;
    server.threads = 8;
    server_ = std::make_unique<serve::HttpServer>(*service_, server);
    // Port 0 lets the system choose, so the number is known only from Bind. Calling it before the
    // thread starts means port_ is set when the tests read it.
    port_ = server_->Bind();
    ASSERT_GT(port_, 0);
    running_ = std::thread([] { server_->Run(); });
}

void ServedFolder::TearDownTestSuite() {
    // The checks cover a setup that ended early. The server was built on *service_, so it is
    // released first.
    if (server_) server_->Stop();
    if (running_.joinable()) running_.join();
    server_.reset();
    service_.reset();
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
}

std::string ServedFolder::Base() { return "http://127.0.0.1:" + std::to_string(port_); }

Reply ServedFolder::Get(const std::string& target,
                        const std::vector<std::pair<std::string, std::string>>& headers) const {
    // A new client for each call shares no connection or state between requests.
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(120, 0);
    // With encoding off, percent escapes in `target` are the test's own and are not escaped again.
    client.set_url_encode(false);
    httplib::Headers sent;
    for (const auto& [name, value] : headers) sent.emplace(name, value);
    Reply reply;
    const auto result = client.Get(target, sent);
    if (!result) return reply;
    reply.status = result->status;
    reply.type = result->get_header_value("Content-Type");
    reply.body = result->body;
    for (const auto& [name, value] : result->headers) reply.headers.emplace(name, value);
    return reply;
}

}  // namespace servetest
