// A WebSocket client over TLS for JSON text messages: it trusts what the HTTP client
// trusts, tunnels through the environment's proxy as libcurl would, offers one
// subprotocol, reports a refused handshake's status and body, bounds every message
// and every wait, and closes at once (no closing handshake) on every way out. A
// context that ends makes the pending operation fail at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "net/proxy_environment.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/json.hpp"

namespace brevanta::net {

struct webSocketRequest {
    // "https://host[:port]/path" or "wss://…"; nothing else is opened.
    std::string url;
    // The one subprotocol offered; none when empty.
    std::string subprotocol;
    // Extra handshake fields (the user agent, the credential).
    httpHeaders headers;
    // The proxy variables are read through this; the process environment when empty.
    environment getenv;
    // Bounds the whole opening: connection, proxy tunnel, TLS and handshake.
    std::chrono::steady_clock::duration timeout = std::chrono::seconds(25);
};

// The server answered the handshake with something other than 101.
class handshakeRefused final : public support::errorNode {
public:
    std::string message() const override;

    int status = 0;
    httpHeaders headers;
    // At most `refusalBodyLimit` plus one byte of the answer's body.
    std::string body;
};

inline constexpr std::size_t refusalBodyLimit = 65536;

class webSocket {
public:
    // Opens the connection under the request's time-out and the context. A refusal
    // is an error holding a handshakeRefused; any other failure a plain error.
    static support::result<std::unique_ptr<webSocket>> open(const support::contextRef& ctx, const httpClient& client,
                                                            const webSocketRequest& request);

    ~webSocket();  // closes at once
    webSocket(const webSocket&) = delete;
    webSocket& operator=(const webSocket&) = delete;

    // The subprotocol the server selected; empty when it selected none.
    const std::string& subprotocol() const noexcept;
    // The longest message read() accepts; a longer one fails the read. 16 MiB at first.
    void setReadLimit(std::size_t bytes) noexcept;

    // One whole message, waiting at most `timeout`. After any failure the connection
    // is closed and every later call fails.
    support::result<support::json::paddedText> read(const support::contextRef& ctx, std::chrono::steady_clock::duration timeout);
    // One text message, waiting at most `timeout` for it to go out.
    support::status write(const support::contextRef& ctx, std::string_view text, std::chrono::steady_clock::duration timeout);
    // Drops the connection without a closing handshake.
    void close() noexcept;

    struct state;

private:
    explicit webSocket(std::unique_ptr<state> s);
    std::unique_ptr<state> state_;
};

}  // namespace brevanta::net
