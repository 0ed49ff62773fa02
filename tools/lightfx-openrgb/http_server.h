// A small HTTP/1.1 server on 127.0.0.1 (Boost.Beast on Boost.Asio): one
// thread serves every connection in turn, each request answered by a
// handler that sees the few headers the page's guards need.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct http_request_t {
    std::string method, path, host, origin, body;
};

struct http_response_t {
    int status = 200;
    std::string type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

using http_handler_t = std::function<http_response_t(const http_request_t&)>;

struct http_server_t;
// Listens on 127.0.0.1 at a port the system picks; null on failure.
http_server_t* start_http_server(http_handler_t handler, size_t max_body, unsigned short& port);
// Stops serving, waits for the serving thread and frees the server.
void stop_http_server(http_server_t* server);
