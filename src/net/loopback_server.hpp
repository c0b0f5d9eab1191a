// A small plain-HTTP/1.1 server on a loopback IPv4 listener, serving in a thread of
// its own, for one-shot callbacks such as the end of a browser sign-in.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "support/error.hpp"

namespace brevanta::net {

struct loopbackRequest {
    std::string method;
    // The request-target exactly as sent ("/path?query").
    std::string target;
    // The Host header, empty when absent.
    std::string host;
};

struct loopbackResponse {
    int status = 200;
    httpHeaders headers;
    std::string body;
};

// Called once per request on the server's thread; must not block for long.
using loopbackHandler = std::function<loopbackResponse(const loopbackRequest&)>;
// Called once, on the server's thread, when serving has ended; the error says why.
// It must not stop or destroy the server.
using loopbackEnd = std::function<void(const support::error&)>;

struct loopbackLimits {
    std::chrono::milliseconds headerRead{3000};
    // From the connection's start to the whole request being read.
    std::chrono::milliseconds requestRead{5000};
    std::chrono::milliseconds write{5000};
    std::size_t headerBytes = 16384;
    std::size_t bodyBytes = 65536;
    // Time given to requests in progress on stop before their connections are closed.
    std::chrono::milliseconds shutdownGrace{1000};
    // Connections served at once, so that a local process cannot starve the one
    // request that matters. A connection beyond them first drops the oldest that has
    // sent nothing yet (a browser's spare connection, say), else the oldest still
    // sending its request; while every one is being answered, it waits its turn.
    std::size_t connections = 16;
};

// Serves from construction until stop() or destruction. Each connection carries one
// request; connections that have sent nothing yet are closed at once on stop.
class loopbackServer {
public:
    // Binds `host` (an IPv4 address literal) and `port` (0 picks a free one) and starts
    // serving; fails at once when the address cannot be bound, a taken port included.
    static support::result<loopbackServer> listen(std::string_view host, std::uint16_t port, loopbackHandler handler,
                                                  loopbackEnd onEnd, loopbackLimits limits = {});

    loopbackServer(loopbackServer&&) noexcept;
    loopbackServer& operator=(loopbackServer&&) noexcept;
    loopbackServer(const loopbackServer&) = delete;
    loopbackServer& operator=(const loopbackServer&) = delete;
    ~loopbackServer();

    std::uint16_t port() const noexcept;
    // Stops accepting, lets requests in progress finish within the grace time, then
    // closes what is left and waits for the serving thread. Not from the server's thread.
    void stop();

    struct state;

private:
    explicit loopbackServer(std::unique_ptr<state> s);
    std::unique_ptr<state> state_;
};

}  // namespace brevanta::net
