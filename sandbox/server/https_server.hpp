// An HTTPS/1.1 server on 127.0.0.1 for the sandbox service and the tests: each
// request goes to one handler function, and a response can ask for the faults tests
// need (a late header block, a stall or a break in the body, no response at all) or
// accept a WebSocket upgrade and hold a scripted conversation on the connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/http_client.hpp"
#include "support/error.hpp"

namespace brevanta::sandbox {

struct serverRequest {
    std::string method;
    std::string target;  // as sent: path and query
    net::httpHeaders headers;
    std::string body;
};

// How the server ends a response.
enum class responseEnding : std::uint8_t {
    complete,             // the whole body; the connection stays open when HTTP/1.1 allows it
    closeBeforeResponse,  // the connection closes without a byte of response
    stallInBody,  // header block and `bodyBytesBeforeEnding` bytes, then silence until the peer leaves or the server stops
    closeInBody,  // header block and `bodyBytesBeforeEnding` bytes, then the connection closes
};

// One step of the server's side of a WebSocket conversation.
struct webSocketStep {
    enum class action : std::uint8_t {
        send,   // `text` as one text message
        await,  // the client's next message, handed to the script's next call
        stall,  // silence until the peer leaves or the server stops
        close,  // a closing handshake, then the connection closes
        drop,   // the connection closes at once
    };
    action what = action::send;
    std::string text;
    std::chrono::milliseconds delay{0};  // before the step
};

// Asked for each step in turn, on the connection's strand; `received` is the message
// an await step got, empty after any other step.
using webSocketScript = std::function<webSocketStep(std::string_view received)>;

struct serverResponse {
    int status = 200;
    // Sent in this order. Content-Length is added unless given here.
    net::httpHeaders headers;
    std::string body;
    // A body of this many `fill` bytes made while sending; `body` and `gzip` are then ignored.
    std::optional<std::size_t> generatedBodySize;
    char fill = 'x';
    // Sends `body` gzip-compressed with "Content-Encoding: gzip".
    bool gzip = false;
    // Wait before the header block goes out.
    std::chrono::milliseconds headerDelay{0};
    responseEnding ending = responseEnding::complete;
    std::size_t bodyBytesBeforeEnding = 0;
    // Accepts a WebSocket upgrade: the 101 answer carries `headers` (such as
    // Sec-WebSocket-Protocol) and the script holds the conversation; status, body and
    // ending are then ignored. A request that is no upgrade gets 400.
    webSocketScript webSocket;
};

using requestHandler = std::function<serverResponse(const serverRequest&)>;

enum class tlsVersions : std::uint8_t {
    modern,      // TLS 1.2 and 1.3
    legacyOnly,  // TLS 1.1 alone, for checking that clients refuse it
};

struct serverSettings {
    std::uint16_t port = 0;   // 0: an ephemeral port
    std::string certificate;  // PEM, the server's certificate (and chain)
    std::string privateKey;   // PEM
    requestHandler handler;   // runs on the connection's strand; may be called from several threads at once
    tlsVersions versions = tlsVersions::modern;
    std::size_t threads = 2;
    // Larger requests get 431 or 413 and the connection closes.
    std::size_t headerLimit = 16 * 1024;
    std::size_t bodyLimit = 1024 * 1024;
    // Longest wait for the TLS handshake, a request, or the peer to take a write.
    std::chrono::milliseconds idleTimeout{30'000};
};

class httpsServer {
public:
    // Listens on 127.0.0.1 only and serves on its own threads until stopped.
    static support::result<std::unique_ptr<httpsServer>> start(serverSettings settings);

    ~httpsServer();  // stops
    httpsServer(const httpsServer&) = delete;
    httpsServer& operator=(const httpsServer&) = delete;

    std::uint16_t port() const noexcept;
    // "https://127.0.0.1:<port>"
    std::string origin() const;

    // Stops accepting, closes every connection (responses in flight included) and
    // returns once the server's threads have ended. Safe from any thread but the
    // handler's own; later calls do nothing.
    void stop();

    struct state;

private:
    explicit httpsServer(std::unique_ptr<state> s);
    std::unique_ptr<state> state_;
};

}  // namespace brevanta::sandbox
