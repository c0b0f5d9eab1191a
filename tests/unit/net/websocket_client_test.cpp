#include "net/websocket_client.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/test_server.hpp"

namespace brevanta::net {
namespace {

using namespace std::chrono_literals;
using sandbox::serverResponse;
using sandbox::webSocketStep;
using testing::testServer;

// Echoes every message back, prefixed with "echo:"; selects `protocol` when given.
serverResponse echoing(std::string protocol = {}) {
    serverResponse r;
    r.status = 101;
    if (!protocol.empty()) r.headers.set("Sec-WebSocket-Protocol", protocol);
    r.webSocket = [](std::string_view received) -> webSocketStep {
        if (received.empty()) return {webSocketStep::action::await, {}, {}};
        return {webSocketStep::action::send, "echo:" + std::string(received), {}};
    };
    return r;
}

// Sends the messages in order, then stays silent.
serverResponse sending(std::vector<std::string> messages) {
    serverResponse r;
    r.status = 101;
    auto at = std::make_shared<std::size_t>(0);
    r.webSocket = [messages = std::move(messages), at](std::string_view) -> webSocketStep {
        if (*at == messages.size()) return {webSocketStep::action::stall, {}, {}};
        return {webSocketStep::action::send, messages[(*at)++], {}};
    };
    return r;
}

webSocketRequest requestFor(const testServer& server, std::string path = "/ws") {
    webSocketRequest request;
    request.url = server.url(path);
    request.getenv = [](std::string_view) { return std::string(); };
    request.timeout = 10s;
    return request;
}

const support::contextRef background = support::backgroundContext();

TEST(WebSocketClient, MessagesGoBothWays) {
    testServer server;
    server.answer("/ws", echoing("chat.v1"));
    auto request = requestFor(server, "/ws?room=7");
    request.subprotocol = "chat.v1";
    request.headers.set("User-Agent", "brevanta-cli/0.1.0");
    request.headers.setSecret("X-API-Key", support::secret("bvk_ws_secret"));
    auto socket = webSocket::open(background, *server.client(), request);
    ASSERT_TRUE(socket) << socket.error().message();
    EXPECT_EQ((*socket)->subprotocol(), "chat.v1");
    for (const std::string& text : std::vector<std::string>{"one", "two", std::string(60000, 'z')}) {
        ASSERT_TRUE((*socket)->write(background, text, 5s));
        const auto answer = (*socket)->read(background, 5s);
        ASSERT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(answer->view(), "echo:" + text);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].target, "/ws?room=7");
    EXPECT_EQ(requests[0].headers.get("User-Agent"), "brevanta-cli/0.1.0");
    EXPECT_EQ(requests[0].headers.get("X-API-Key"), "bvk_ws_secret");
    EXPECT_EQ(requests[0].headers.get("Sec-WebSocket-Protocol"), "chat.v1");
    EXPECT_EQ(requests[0].headers.get("Host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST(WebSocketClient, ASelectedSubprotocolIsReportedAsSent) {
    testServer server;
    server.answer("/ws", echoing());
    auto request = requestFor(server);
    request.subprotocol = "chat.v1";
    auto socket = webSocket::open(background, *server.client(), request);
    ASSERT_TRUE(socket);
    EXPECT_EQ((*socket)->subprotocol(), "");
}

TEST(WebSocketClient, AMessageOverTheLimitFailsAndClosesTheSocket) {
    testServer server;
    server.answer("/ws", sending({std::string(1000, 'a'), std::string(1001, 'b'), "late"}));
    auto socket = webSocket::open(background, *server.client(), requestFor(server));
    ASSERT_TRUE(socket);
    (*socket)->setReadLimit(1000);
    ASSERT_TRUE((*socket)->read(background, 5s));
    const auto over = (*socket)->read(background, 5s);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "WebSocket message exceeds 1000 bytes");
    EXPECT_FALSE((*socket)->read(background, 5s));
    EXPECT_FALSE((*socket)->write(background, "more", 5s));
}

TEST(WebSocketClient, AWaitPastItsTimeOutFails) {
    testServer server;
    server.answer("/ws", sending({}));
    auto socket = webSocket::open(background, *server.client(), requestFor(server));
    ASSERT_TRUE(socket);
    const auto silent = (*socket)->read(background, 100ms);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().message(), "WebSocket read failed: timed out");
    EXPECT_FALSE(silent.error().contains(support::canceled()));
}

TEST(WebSocketClient, AnEndedContextEndsTheWait) {
    testServer server;
    server.answer("/ws", sending({}));
    auto socket = webSocket::open(background, *server.client(), requestFor(server));
    ASSERT_TRUE(socket);
    const auto scope = support::withTimeout(background, 100ms);
    const auto ended = (*socket)->read(scope.ctx(), 1h);
    ASSERT_FALSE(ended);
    EXPECT_TRUE(ended.error().contains(support::deadlineExceeded()));

    const auto canceled = support::withCancel(background);
    canceled.cancel();
    const auto refused = webSocket::open(canceled.ctx(), *server.client(), requestFor(server));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains(support::canceled()));
}

TEST(WebSocketClient, ARefusalKeepsItsStatusFieldsAndBody) {
    testServer server;
    server.answer("/ws", testing::textAnswer(429, "slow down"));
    auto refused = webSocket::open(background, *server.client(), requestFor(server));
    ASSERT_FALSE(refused);
    const auto* refusal = refused.error().find<handshakeRefused>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->status, 429);
    EXPECT_EQ(refusal->body, "slow down");
    EXPECT_EQ(refusal->headers.get("Content-Type"), "text/plain; charset=utf-8");

    // However long the body, what is kept stops one byte past the cap.
    server.answer("/ws", testing::textAnswer(500, std::string(3 * 1024 * 1024, 'x')));
    refused = webSocket::open(background, *server.client(), requestFor(server));
    ASSERT_FALSE(refused);
    refusal = refused.error().find<handshakeRefused>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->status, 500);
    EXPECT_EQ(refusal->body.size(), refusalBodyLimit + 1);
}

TEST(WebSocketClient, OnlyTrustedTLSAddressesAreOpened) {
    testServer server;
    server.answer("/ws", echoing());
    const std::string port = std::to_string(server.port());
    for (const std::string& url :
         std::vector<std::string>{"http://127.0.0.1:" + port + "/ws", "ws://127.0.0.1:" + port + "/ws", "127.0.0.1/ws"}) {
        auto request = requestFor(server);
        request.url = url;
        EXPECT_FALSE(webSocket::open(background, *server.client(), request)) << url;
    }
    auto wss = requestFor(server);
    wss.url = "wss://127.0.0.1:" + std::to_string(server.port()) + "/ws";
    EXPECT_TRUE(webSocket::open(background, *server.client(), wss));
    EXPECT_EQ(server.requestCount(), 1U);

    // A client that doesn't trust the server's CA never gets to the handshake.
    const auto stranger = newHTTPClient();
    const auto untrusted = webSocket::open(background, *stranger, requestFor(server));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().find<handshakeRefused>(), nullptr);
    EXPECT_EQ(server.requestCount(), 1U);
}

TEST(WebSocketClient, HandshakeFieldsThatWouldSplitTheRequestAreRefused) {
    testServer server;
    server.answer("/ws", echoing());
    auto request = requestFor(server);
    request.headers.set("X-Note", "one\r\nX-Injected: two");
    EXPECT_FALSE(webSocket::open(background, *server.client(), request));
    request = requestFor(server);
    request.subprotocol = "a\nb";
    EXPECT_FALSE(webSocket::open(background, *server.client(), request));
    EXPECT_EQ(server.requestCount(), 0U);
}

}  // namespace
}  // namespace brevanta::net
