#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <thread>

#include "cli/api/error_output.hpp"
#include "cli/api/problem.hpp"
#include "cli/app/errors.hpp"
#include "integration/stream/connect_proxy.hpp"
#include "integration/stream/stream_fixture.hpp"
#include "live/reads/stream_discovery.hpp"

namespace brevanta::testing {
namespace {

using namespace std::chrono_literals;

quoteSpec priced(std::string key, std::string outcome, std::string value) {
    quoteSpec q;
    q.key = std::move(key);
    q.outcome = std::move(outcome);
    q.value = std::move(value);
    return q;
}

std::vector<webSocketStep> followedBy(std::vector<webSocketStep> steps) {
    auto all = toSnapshot();
    all.insert(all.end(), steps.begin(), steps.end());
    return all;
}

std::string base64(std::string_view text) {
    std::string out(4 * ((text.size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    return out;
}

// A heartbeat whose message is exactly `size` bytes long.
std::string heartbeatOfSize(std::uint64_t seq, std::size_t size) {
    const std::string head = R"({"type":"heartbeat","delivery_seq":")" + std::to_string(seq) + R"(","padding":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

using streamSession = streamTest;

TEST_F(streamSession, StreamsTheBoardUntilTheCallerStops) {
    script({sendStep(helloFrame()), awaitStep(),
            sendStep(snapshotFrame({priced("mr:home", "21", "1.95"), priced("mr:away", "23", "3.10")})),
            sendStep(deltaFrame({change("1", {priced("mr:home", "21", "2.00")})})), sendStep(heartbeatFrame(4)),
            sendStep(deltaFrame({change("2", {}, {"mr:away"})}, 0, "5")), sendStep(heartbeatFrame(6))});
    const auto result = run([](const live::oddsUpdate&) { return true; }, support::backgroundContext(), 300ms);
    // Ends on the silence after the last frame; the three updates came first.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "WebSocket disconnected. Press w to reconnect with a fresh snapshot.");
    ASSERT_EQ(updates.size(), 3U);
    ASSERT_EQ(updates[0].rows.size(), 2U);
    EXPECT_EQ(updates[0].rows[0].SelectionID, "23");  // "mr:away" sorts first
    EXPECT_EQ(updates[0].rows[1].Value, "1.95");
    EXPECT_EQ(updates[1].rows[1].Value, "2.00");
    ASSERT_EQ(updates[2].rows.size(), 1U);
    EXPECT_EQ(updates[2].rows[0].Value, "2.00");
    for (const auto& u : updates) EXPECT_EQ(u.state, "WEBSOCKET");

    EXPECT_EQ(received(),
              (std::vector<std::string>{R"({"type":"subscribe","id":"brevanta-cli","params":{"books":"1007","fixture":"8010001",)"
                                        R"("include_inactive":"true","namespace":"brevanta_regional","status":"scheduled"}})"}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].target, "/v1/account/coverage?view=stream");
    EXPECT_EQ(requests[1].target, "/v1/ws");
    EXPECT_EQ(requests[1].headers.get("User-Agent"), "brevanta-cli/0.1.0");
    EXPECT_EQ(requests[1].headers.get("X-API-Key"), streamKey);
    EXPECT_EQ(requests[1].headers.get("Sec-WebSocket-Protocol"), "brevanta.v1");
    EXPECT_EQ(requests[1].headers.get("Upgrade"), "websocket");
}

TEST_F(streamSession, AnEmitThatSaysStopEndsTheSessionWithoutError) {
    script(followedBy({sendStep(deltaFrame({change("1")}))}));
    const auto result = run([](const live::oddsUpdate&) { return false; });
    EXPECT_TRUE(result);
    EXPECT_EQ(updates.size(), 1U);
}

TEST_F(streamSession, ABrowserSessionSendsItsToken) {
    (void)store->Delete(support::backgroundContext(), cli::keyService, user());
    saveSession(workspaceA);
    script(toSnapshot());
    ASSERT_TRUE(run([](const live::oddsUpdate&) { return false; }));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[1].headers.get("Authorization"), "Bearer " + std::string(accessToken));
    EXPECT_EQ(requests[1].headers.get("X-Brevanta-CLI-OAuth"), "1");
    EXPECT_EQ(requests[1].headers.get("X-Brevanta-CLI-Workspace"), workspaceA);
    EXPECT_FALSE(requests[1].headers.contains("X-API-Key"));
}

TEST_F(streamSession, EveryIrregularityEndsTheSessionWithItsSentence) {
    struct failureCase {
        std::string name;
        std::vector<webSocketStep> steps;
        std::string message;
        std::size_t updates = 0;
        std::string protocol = "brevanta.v1";
    };
    const std::string hello = "WebSocket hello was missing or invalid.";
    const std::string gone = "WebSocket disconnected. Press w to reconnect with a fresh snapshot.";
    const std::string sequence = "WebSocket frame sequence changed. Press w for a fresh snapshot.";
    const std::string stopped = "Stream stopped. Press w for a fresh snapshot.";
    const auto stop = [](std::string_view type, std::string_view code, std::string_view detail) {
        return sendStep(fmt::format(R"({{"type":"{}","delivery_seq":"3","code":"{}","detail":"{}"}})", type, code, detail));
    };
    const std::vector<failureCase> cases = {
        {"another subprotocol", toSnapshot(), "Unexpected WebSocket protocol.", 0, "brevanta.v2"},
        {"no subprotocol", toSnapshot(), "Unexpected WebSocket protocol.", 0, ""},
        {"no greeting", {dropStep()}, hello},
        {"a greeting of another type", {sendStep(R"({"type":"welcome","delivery_seq":"1"})")}, hello},
        {"a greeting numbered 01", {sendStep(helloFrame(R"("01")"))}, hello},
        {"a greeting numbered with a JSON number", {sendStep(helloFrame("1"))}, hello},
        {"a greeting that is no JSON", {sendStep("hello")}, hello},
        {"a connection that drops", followedBy({dropStep()}), gone, 1},
        {"a closing handshake", followedBy({closeStep()}), gone, 1},
        {"a message that is no JSON", followedBy({sendStep("{\"type\":")}), gone, 1},
        {"a message of the wrong shape", followedBy({sendStep(R"({"type":"heartbeat","delivery_seq":3})")}), gone, 1},
        {"a message over 2 MiB", followedBy({sendStep(heartbeatOfSize(3, 2097153))}), gone, 1},
        {"frames 2, 3, 5", followedBy({sendStep(heartbeatFrame(3)), sendStep(heartbeatFrame(5))}), sequence, 1},
        {"a repeated number", followedBy({sendStep(heartbeatFrame(3)), sendStep(heartbeatFrame(3))}), sequence, 1},
        {"a number with a leading zero", followedBy({sendStep(R"({"type":"heartbeat","delivery_seq":"03"})")}), sequence, 1},
        {"a frame without a number", followedBy({sendStep(R"({"type":"heartbeat"})")}), sequence, 1},
        {"an error frame", followedBy({stop("error", "feed_down", " The feed stopped. ")}), "feed_down The feed stopped.", 1},
        {"an error frame with a code alone", followedBy({stop("error", "feed_down", "")}), "feed_down", 1},
        {"an error frame with a detail alone", followedBy({stop("error", "", "Gone.")}), "Gone.", 1},
        {"an error frame with neither", followedBy({stop("error", "", "  ")}), stopped, 1},
        {"a resnapshot frame", followedBy({stop("resnapshot_required", "resnapshot_required", "")}), "resnapshot_required", 1},
        {"a frame echoing the key", followedBy({stop("error", "bad_key", std::string("key ") + std::string(streamKey))}),
         "bad_key key [redacted]", 1},
        {"a detail with a control character", followedBy({stop("error", "odd", "a\\u001bb")}), "odd a b", 1},
        {"an unknown frame", followedBy({sendStep(R"({"type":"promotion","delivery_seq":"3"})")}),
         "Unknown WebSocket frame. Current prices were cleared.", 1},
        {"a delta before any snapshot",
         {sendStep(helloFrame()), awaitStep(), sendStep(deltaFrame({change("1")}, 0, "2"))},
         "WebSocket delta arrived without a complete snapshot."},
        {"a delta of another namespace", followedBy({sendStep(deltaFrame({change("1")}, 0, "3", "brevanta_pinnacle"))}),
         "WebSocket response was outside the selected subscription.", 1},
        {"a quote of another source", followedBy({sendStep(deltaFrame({change("1", {[] {
                                                                                  quoteSpec q;
                                                                                  q.source = "1004";
                                                                                  return q;
                                                                              }()})}))}),
         "WebSocket quote did not match the selected source identity.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updates.clear();
        script(c.steps, c.protocol);
        const auto result = run();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_FALSE(result.error().contains(live::noVerifiedStream()));
        EXPECT_EQ(updates.size(), c.updates);
    }
}

TEST_F(streamSession, AMessageOfExactlyTheLimitIsRead) {
    script(followedBy({sendStep(heartbeatOfSize(3, 2097152)), sendStep(deltaFrame({change("1")}, 0, "4"))}));
    ASSERT_TRUE(run([this](const live::oddsUpdate&) { return updates.size() < 2; }));
    EXPECT_EQ(updates.size(), 2U);
}

TEST_F(streamSession, ARefusedHandshakeIsTheServicesProblemWithTheKeyRedacted) {
    server.answer("/v1/ws", problemAnswer(403, "stream_not_granted", "The key " + std::string(streamKey) + " may not stream."));
    const auto result = run();
    ASSERT_FALSE(result);
    const auto* refused = result.error().find<cli::problem>();
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->Status, 403);
    EXPECT_EQ(refused->Code, "stream_not_granted");
    EXPECT_EQ(refused->Detail, "The key [redacted] may not stream.");
    EXPECT_EQ(cli::exitCode(result.error()), 3);
    EXPECT_TRUE(updates.empty());
}

TEST_F(streamSession, RefusalsWithoutAProblemDocument) {
    struct refusalCase {
        std::string name;
        sandbox::serverResponse answer;
        std::string message;
        std::string code;  // of the problem, when there is one
    };
    sandbox::serverResponse empty;
    empty.status = 503;
    auto oversized = problemAnswer(429, "slow_down", std::string(70000, 'x'));
    oversized.headers.set("Retry-After", "30");
    const std::vector<refusalCase> cases = {
        {"no body", empty, "WebSocket request rejected with HTTP 503.", ""},
        {"a plain text body", textAnswer(400, "bad upgrade"), "HTTP 400 http_400", "http_400"},
        {"a problem over 64 KiB", oversized, "HTTP 429 http_429", "http_429"},
        {"a body far over the cap", textAnswer(502, std::string(4 * 1024 * 1024, 'y')), "HTTP 502 http_502", "http_502"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/v1/ws", c.answer);
        const auto result = run();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
        const auto* refused = result.error().find<cli::problem>();
        EXPECT_EQ(refused != nullptr, !c.code.empty());
        if (refused != nullptr && c.name == "a problem over 64 KiB") {
            EXPECT_EQ(refused->RetryAfter, "30");
        }
    }
}

TEST_F(streamSession, NoAnswerToTheHandshakeIsNoConnection) {
    sandbox::serverResponse dropped;
    dropped.ending = sandbox::responseEnding::closeBeforeResponse;
    server.answer("/v1/ws", dropped);
    const auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Could not connect to the Brevanta WebSocket.");
}

TEST_F(streamSession, DiscoveryFailuresComeBackUnchanged) {
    grants.Features = {"websocket"};
    auto result = run();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().contains(live::noVerifiedStream()));
    EXPECT_EQ(server.requestCount(), 0U);

    grants.Features = {"websocket", "odds"};
    (void)store->Delete(support::backgroundContext(), cli::keyService, user());
    result = run();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().contains(cli::notSignedIn()));
}

TEST_F(streamSession, ALiveBoardMayBeSilentForTheSilenceLimitOnly) {
    t.a.timeout = 20s;
    script(toSnapshot());
    const auto started = std::chrono::steady_clock::now();
    const auto result = run({}, support::backgroundContext(), 200ms);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "WebSocket disconnected. Press w to reconnect with a fresh snapshot.");
    EXPECT_EQ(updates.size(), 1U);
    // The shorter limit applied, not the request time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(streamSession, BeforeTheFirstSnapshotTheRequestTimeOutApplies) {
    // Long enough for the discovery read and the handshake in a ThreadSanitizer build.
    t.a.timeout = 2s;
    script({sendStep(helloFrame()), awaitStep(), sendStep(heartbeatFrame(2), 100ms), sendStep(heartbeatFrame(3), 100ms)});
    const auto started = std::chrono::steady_clock::now();
    const auto result = run({}, support::backgroundContext(), 1h);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "WebSocket disconnected. Press w to reconnect with a fresh snapshot.");
    EXPECT_TRUE(updates.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST_F(streamSession, CancellingDuringTheHandshakeEndsItAtOnce) {
    auto slow = problemAnswer(503, "later", "Later.");
    slow.headerDelay = 60s;
    server.answer("/v1/ws", slow);
    const auto scope = support::withCancel(support::backgroundContext());
    std::thread canceller([this, &scope] {
        if (server.waitForRequests(2, 20s)) scope.cancel();
    });
    const auto result = run({}, scope.ctx());
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().contains(support::canceled()));
    EXPECT_EQ(cli::exitCode(result.error()), 130);
}

TEST_F(streamSession, CancellingDuringARead) {
    t.a.timeout = 60s;
    script(toSnapshot());
    const auto scope = support::withCancel(support::backgroundContext());
    std::atomic<bool> live = false;
    std::thread canceller([&] {
        while (!live) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);
        scope.cancel();
    });
    const auto result = run(
        [&live](const live::oddsUpdate&) {
            live = true;
            return true;
        },
        scope.ctx(), 1h);
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().contains(support::canceled()));
    EXPECT_EQ(result.error(), support::canceled());
    EXPECT_EQ(cli::exitCode(result.error()), 130);
    EXPECT_EQ(updates.size(), 1U);
}

TEST_F(streamSession, TheSocketGoesThroughTheProxyOfTheEnvironment) {
    connectProxy proxy;
    t.env["https_proxy"] = "http://streamer:s%40cret@127.0.0.1:" + std::to_string(proxy.port());
    script(toSnapshot());
    ASSERT_TRUE(run([](const live::oddsUpdate&) { return false; }));
    EXPECT_EQ(updates.size(), 1U);
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1U);
    const std::string target = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_TRUE(requests[0].starts_with("CONNECT " + target + " HTTP/1.1\r\n")) << requests[0];
    EXPECT_NE(requests[0].find("\r\nHost: " + target + "\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\r\nProxy-Authorization: Basic " + base64("streamer:s@cret") + "\r\n"), std::string::npos);
    // The API key travels inside the tunnel only.
    EXPECT_EQ(requests[0].find(streamKey), std::string::npos);
}

TEST_F(streamSession, NoProxyKeepsTheSocketDirect) {
    connectProxy proxy;
    t.env["HTTPS_PROXY"] = proxy.address();
    t.env["no_proxy"] = "example.com, 127.0.0.0/8";
    script(toSnapshot());
    ASSERT_TRUE(run([](const live::oddsUpdate&) { return false; }));
    EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(streamSession, AProxyThatRefusesTheTunnelIsNoConnection) {
    connectProxy proxy(407);
    t.env["https_proxy"] = proxy.address();
    script(toSnapshot());
    const auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Could not connect to the Brevanta WebSocket.");
    EXPECT_EQ(proxy.requests().size(), 1U);
}

}  // namespace
}  // namespace brevanta::testing
