// SPDX-License-Identifier: MIT
#include "Server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <thread>

namespace serve {
namespace {

void Answer(Service& service, const httplib::Request& request, httplib::Response& response) {
    RequestFacts facts{request.target, request.get_header_value("If-None-Match"),
                       request.get_header_value("Accept"), request.get_header_value("Host")};
    Response answer = service.Handle(facts);
    response.status = answer.status;
    for (auto& [name, value] : answer.headers) response.set_header(name, value);
    if (answer.status == 304 || answer.type.empty()) return;
    response.set_content(std::move(answer.body), answer.type);
}

}  // namespace

HttpServer::HttpServer(Service& service, const ServerOptions& options)
    : service_(service), options_(options), server_(std::make_unique<httplib::Server>()) {
    const unsigned threads = options_.threads ? options_.threads : std::max(1u, std::thread::hardware_concurrency());
    // The library's pool is its own type, handed over as a pointer it owns.
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_read_timeout(options_.readSeconds, 0);
    server_->set_write_timeout(options_.writeSeconds, 0);
    server_->set_keep_alive_timeout(5);
    // A response goes out as headers and body in two writes: with Nagle's
    // delay the body waits for the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    server_->set_payload_max_length(64 * 1024);
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Answer(service_, request, response);
    });
    server_->Options(".*", [](const httplib::Request&, httplib::Response& response) {
        response.status = 204;
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_header("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
        response.set_header("Access-Control-Allow-Headers", "Accept, If-None-Match");
    });
    server_->set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("the request failed inside the server\n", "text/plain; charset=utf-8");
    });
}

HttpServer::~HttpServer() = default;

int HttpServer::Bind() {
    if (options_.port == 0) return server_->bind_to_any_port(options_.host);
    return server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
}

bool HttpServer::Run() { return server_->listen_after_bind(); }

void HttpServer::Stop() { server_->stop(); }

int ServeUntilSignalled(Service& service, const ServerOptions& options) {
    // Every thread started from here on has the signals blocked; one
    // waits for them and stops the server, which drains.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    signal(SIGPIPE, SIG_IGN);

    HttpServer server(service, options);
    const int port = server.Bind();
    if (port < 0) {
        std::fprintf(stderr, "jpm serve: cannot listen on %s:%d\n", options.host.c_str(), options.port);
        return 3;
    }
    std::printf("jpm serve: listening on http://%s:%d/\n", options.host.c_str(), port);
    std::fflush(stdout);
    std::thread waiter([&] {
        int received = 0;
        sigwait(&stopping, &received);
        server.Stop();
    });
    const bool listened = server.Run();
    // Run may end without a signal (a failed listen): wake the waiter.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return listened ? 0 : 3;
}

}  // namespace serve
