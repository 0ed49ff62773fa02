/*
 * Serves HTTP on the loopback address with asynchronous calls that all run on one thread of its
 * own. The acceptor makes a session for each connection, and a session alternates between reading
 * one request and writing its answer for as long as the connection is kept alive. The handler is
 * called on that thread, so a slow handler holds up every connection. Starting hands the caller an
 * owning pointer, which must go back through stop_http_server exactly once.
 */
#include "http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kIdleLimit = std::chrono::seconds(30);  // a silent connection is closed

// Nobody stores a session: each pending read or write holds a shared_ptr to it in its callback,
// and the session is freed when no callback is left. The handler is held by reference and belongs
// to the server, which is deleted only after the thread has ended.
struct session_t : std::enable_shared_from_this<session_t> {
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::unique_ptr<http::request_parser<http::string_body>> parser;
    http::response<http::string_body> response;
    const http_handler_t& handler;
    size_t max_body;

    session_t(tcp::socket socket, const http_handler_t& h, size_t limit)
        : stream(std::move(socket)), handler(h), max_body(limit) {}

    void read() {
        // A parser takes one message, so each request gets a new one. The buffer stays, since it
        // may already hold the start of the next request.
        parser = std::make_unique<http::request_parser<http::string_body>>();
        parser->body_limit(max_body);
        stream.expires_after(kIdleLimit);
        http::async_read(stream, buffer, *parser,
                         [self = shared_from_this()](beast::error_code error, size_t) { self->answer(error); });
    }

    void answer(beast::error_code error) {
        // Closed connections, timeouts and bodies over the limit all end here, without a response.
        if (error) {
            beast::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            return;
        }
        const auto& request = parser->get();
        http_request_t r;
        r.method = std::string(request.method_string());
        r.path = std::string(request.target());
        // Cuts the query: "/a?b" becomes "/a". Without a '?' find gives npos and substr keeps the
        // whole path.
        r.path = r.path.substr(0, r.path.find('?'));
        r.host = std::string(request[http::field::host]);
        r.origin = std::string(request[http::field::origin]);
        r.body = request.body();
        http_response_t out;
        try {
            out = handler(r);
        } catch (...) {
            out = {500, "text/plain; charset=utf-8", "the tool failed to answer\n", {}};
        }
        // The response is a member because the asynchronous write reads it after this method has
        // returned. It is cleared so that no header of the previous answer on this connection
        // remains.
        response = {};
        response.version(request.version());
        response.result(static_cast<http::status>(out.status));
        response.set(http::field::content_type, out.type);
        for (const auto& h : out.headers) response.set(h.first, h.second);
        response.body() = r.method == "HEAD" ? std::string() : out.body;
        response.keep_alive(request.keep_alive());
        // Sets the length headers from the body, so it must follow the body's assignment.
        response.prepare_payload();
        stream.expires_after(kIdleLimit);
        http::async_write(stream, response, [self = shared_from_this()](beast::error_code e, size_t) {
            if (!e && self->response.keep_alive()) return self->read();
            beast::error_code ignored;
            self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        });
    }
};

}  // namespace

struct http_server_t {
    asio::io_context context{1};
    tcp::acceptor acceptor{context};
    http_handler_t handler;
    size_t max_body = 0;
    std::thread thread;

    void accept() {
        acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
            // Closing the acceptor ends the chain here. After any other error the next connection
            // is still awaited.
            if (error == asio::error::operation_aborted) return;
            if (!error) std::make_shared<session_t>(std::move(socket), handler, max_body)->read();
            accept();
        });
    }
};

http_server_t* start_http_server(http_handler_t handler, size_t max_body, unsigned short& port) {
    auto server = std::make_unique<http_server_t>();
    server->handler = std::move(handler);
    server->max_body = max_body;
    beast::error_code error;
    // Port 0 lets the system choose; the number chosen is read back once the socket listens.
    const tcp::endpoint where(asio::ip::make_address("127.0.0.1"), 0);
    server->acceptor.open(where.protocol(), error);
    if (!error) server->acceptor.bind(where, error);
    if (!error) server->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return nullptr;
    port = server->acceptor.local_endpoint().port();
    server->accept();
    http_server_t* s = server.get();
    server->thread = std::thread([s] {
        for (;;) {
            try {
                s->context.run();
                return;
            } catch (...) {
                // A fault in one connection ends that connection, not the page.
            }
        }
    });
    return server.release();
}

void stop_http_server(http_server_t* server) {
    if (server == nullptr) return;
    // Closing is posted so that the acceptor is touched on the serving thread only, after any
    // handler call in progress. The join below means that a handler must not call this function.
    asio::post(server->context, [server] {
        beast::error_code ignored;
        server->acceptor.close(ignored);
        server->context.stop();
    });
    server->thread.join();
    delete server;
}
