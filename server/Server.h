// SPDX-License-Identifier: MIT
// The HTTP side: cpp-httplib's server over a Service, bound to one address,
// requests answered on a fixed pool of threads, stopped by Stop() after the
// requests in flight are answered.
#pragma once

#include <memory>
#include <string>

#include "Service.h"

namespace httplib {
class Server;
}

namespace serve {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8182;  // 0: one the system chooses
    unsigned threads = 0;  // 0: one per core
    int readSeconds = 10;  // a client slower than this to send is dropped
    int writeSeconds = 30;
};

class HttpServer {
public:
    HttpServer(Service& service, const ServerOptions& options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port bound, or -1 when the address cannot be bound.
    int Bind();
    // Answers requests until Stop(); false when it could not listen.
    bool Run();
    // Stops taking connections; Run returns once those in flight are done.
    void Stop();

private:
    Service& service_;
    ServerOptions options_;
    std::unique_ptr<httplib::Server> server_;
};

// `jpm serve`: binds, prints where it listens, answers until SIGTERM or
// SIGINT, then drains. The exit code.
int ServeUntilSignalled(Service& service, const ServerOptions& options);

}  // namespace serve
