// The loopback HTTP server on its own, on a port of the system's choosing, with real
// connections: what the handler sees and answers, limits, time-outs and shutdown.
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "integration/loopback/raw_client.hpp"
#include "net/loopback_server.hpp"

namespace brevanta {
namespace {

using namespace std::chrono_literals;
using net::loopbackLimits;
using net::loopbackRequest;
using net::loopbackResponse;
using net::loopbackServer;
using testing::rawConnection;
using testing::roundTrip;

// Records every request and every end report the server makes.
struct recorder {
    // Guards both vectors, because the server runs the callbacks on a thread other than the test's
    // while a test may be polling requestCount().
    std::mutex mutex;
    std::vector<loopbackRequest> requests;
    std::vector<std::string> ends;

    // The returned handler holds `this`, so a recorder must outlive the server using it. The tests
    // declare the recorder before the server, which makes it the later of the two to be destroyed.
    net::loopbackHandler handler() {
        return [this](const loopbackRequest& request) {
            {
                std::scoped_lock lock(mutex);
                // Recorded before the answer is built, so a client that has received its answer
                // can rely on the request being in the list.
                requests.push_back(request);
            }
            loopbackResponse response;
            // An unusual status on purpose: it tells an answer from this handler apart from the
            // 400 and 431 that the server gives by itself.
            response.status = 418;
            response.headers.set("X-Seen", request.method + " " + request.target);
            response.body = "short and stout";
            return response;
        };
    }
    // Keeps the message of each end report. Like handler(), the callback points at this recorder
    // and must not be called after it is gone.
    net::loopbackEnd onEnd() {
        return [this](const support::error& reason) {
            std::scoped_lock lock(mutex);
            ends.push_back(reason.message());
        };
    }
    std::size_t requestCount() {
        std::scoped_lock lock(mutex);
        return requests.size();
    }
};

// Starts a server that reports to `r`, which must outlive it. A failed listen throws, since the
// fatal ASSERT macros cannot be used in a function returning a value; GoogleTest then reports the
// exception as a failure of the test.
loopbackServer serve(recorder& r, loopbackLimits limits = {}) {
    auto server = loopbackServer::listen("127.0.0.1", 0, r.handler(), r.onEnd(), limits);
    if (!server) throw std::runtime_error(server.error().message());
    return std::move(*server);
}

// The server's end of the connection from `clientPort`, as the kernel lists it (Linux):
// how many received bytes the server has not read yet, and whether it has accepted
// the connection (a socket still in the listen queue has no inode).
struct serverEnd {
    unsigned long unread = 0;
    bool accepted = false;
};

// Finds the row by its two ports, without comparing addresses. The result is empty when no row
// matches, which includes a table that could not be opened.
std::optional<serverEnd> serverSide(std::uint16_t serverPort, std::uint16_t clientPort) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The fields are separated by blanks, but the send and receive queues share one field,
        // joined by a colon, so the inode is the tenth field read here.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The port is the hexadecimal part after the colon: "0100007F:1F90" gives 0x1F90, which is
        // 8080.
        const auto port = [](const std::string& address) {
            return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
        };
        // Both ends of a loopback connection are on this machine, so the client's socket has a row
        // too, with the ports the other way round. Comparing them in this order picks the server's
        // row.
        if (port(local) == serverPort && port(remote) == clientPort) {
            // The receive queue is the hexadecimal number after the colon: "00000000:00000009"
            // means 9 bytes that the server has yet to read.
            return serverEnd{std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16), inode != "0"};
        }
    }
    return std::nullopt;
}

// Waits (a bounded time) until the server's end of the connection is as `wanted` says.
template <class Condition>
bool waitForServerSide(std::uint16_t serverPort, const rawConnection& client, Condition wanted) {
    // Up to 500 tries with 10 ms between them, so about five seconds. A connection with no row yet
    // counts as not ready and is tried again.
    for (int i = 0; i < 500; ++i) {
        if (const auto end = serverSide(serverPort, client.localPort()); end && wanted(*end)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Limits under which nothing in a test ends by a time-out.
loopbackLimits patientLimits() {
    // The other limits, the connection cap among them, keep their defaults unless the test sets
    // them.
    loopbackLimits limits;
    limits.headerRead = 60s;
    limits.requestRead = 60s;
    return limits;
}

// True once the connection is accepted and its receive queue is empty. Call it after sending: with
// nothing sent, the queue is empty from the start and acceptance alone satisfies it.
bool readByServer(std::uint16_t serverPort, const rawConnection& client) {
    return waitForServerSide(serverPort, client, [](const serverEnd& end) { return end.accepted && end.unread == 0; });
}

TEST(LoopbackServer, HandsTheHandlerMethodTargetAndHostAndSendsItsAnswer) {
    recorder r;
    auto server = serve(r);
    ASSERT_NE(server.port(), 0);
    // The target carries an escape and a query to show that it reaches the handler undecoded and
    // whole. The Host names a port of its own to show that it is passed on as sent, not derived
    // from the listening socket.
    const auto response = roundTrip(server.port(), testing::request("PUT", "/a/b?c=d%20e&f", "127.0.0.1:9"));
    EXPECT_EQ(response.status, 418);
    EXPECT_EQ(response.header("x-seen"), "PUT /a/b?c=d%20e&f");
    EXPECT_EQ(response.header("connection"), "close");
    EXPECT_EQ(response.header("content-length"), "15");
    EXPECT_EQ(response.body, "short and stout");
    ASSERT_EQ(r.requestCount(), 1U);
    EXPECT_EQ(r.requests[0].method, "PUT");
    EXPECT_EQ(r.requests[0].target, "/a/b?c=d%20e&f");
    EXPECT_EQ(r.requests[0].host, "127.0.0.1:9");
}

TEST(LoopbackServer, AnswersHeadWithoutABody) {
    recorder r;
    auto server = serve(r);
    const auto response = roundTrip(server.port(), testing::request("HEAD", "/", "h"));
    EXPECT_EQ(response.status, 418);
    // The length is that of the body a GET would have had, 15 bytes, although none of them is
    // sent.
    EXPECT_EQ(response.header("content-length"), "15");
    EXPECT_EQ(response.body, "");
}

TEST(LoopbackServer, RefusesAHeaderOverItsLimitWithoutCallingTheHandler) {
    recorder r;
    auto server = serve(r);
    // The filler alone is 16384 bytes and the rest adds 37, making 16421. The request below, with
    // 16000, comes to 16037, so the two place the limit between those sizes.
    const std::string big = "GET / HTTP/1.1\r\nHost: h\r\nX-Fill: " + std::string(16384, 'f') + "\r\n\r\n";
    const auto response = roundTrip(server.port(), big);
    EXPECT_EQ(response.status, 431);
    EXPECT_EQ(r.requestCount(), 0U);

    // Just under the limit is served.
    const std::string fits = "GET / HTTP/1.1\r\nHost: h\r\nX-Fill: " + std::string(16000, 'f') + "\r\n\r\n";
    EXPECT_EQ(roundTrip(server.port(), fits).status, 418);
}

TEST(LoopbackServer, AnswersAMalformedRequestWith400) {
    recorder r;
    auto server = serve(r);
    EXPECT_EQ(roundTrip(server.port(), "GET / HTTP/9.9 nonsense\r\n\r\n").status, 400);
    EXPECT_EQ(r.requestCount(), 0U);
}

TEST(LoopbackServer, CutsOffAClientThatDoesNotFinishItsHeaderInTime) {
    recorder r;
    loopbackLimits limits;
    // Much shorter than the whole-request limit, so it is the header's time that runs out first.
    // The header sent below lacks its closing blank line.
    limits.headerRead = 300ms;
    limits.requestRead = 2s;
    auto server = serve(r, limits);
    rawConnection slow(server.port());
    ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHost: h\r\n"));
    const auto rest = slow.readUntilClosed(5s);
    ASSERT_TRUE(rest.has_value());
    // The connection is closed without an error response, so the client reads nothing at all.
    EXPECT_EQ(*rest, "");
    EXPECT_EQ(r.requestCount(), 0U);
}

TEST(LoopbackServer, CutsOffARequestWhoseBodyDoesNotArriveInTime) {
    recorder r;
    loopbackLimits limits;
    limits.headerRead = 2s;
    // The reverse of the header test: the header is complete, and 3 of the 10 announced body bytes
    // arrive, so the limit on the whole request is the one to expire.
    limits.requestRead = 400ms;
    auto server = serve(r, limits);
    rawConnection slow(server.port());
    ASSERT_TRUE(slow.send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc"));
    const auto rest = slow.readUntilClosed(5s);
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(*rest, "");
    // The handler is not called until the body is complete, so a partial one never reaches it.
    EXPECT_EQ(r.requestCount(), 0U);
}

TEST(LoopbackServer, ATakenPortFailsAtOnce) {
    recorder r;
    auto first = serve(r);
    recorder other;
    // The first server still holds the port, so listen itself must return the error, and its
    // message must name the port.
    const auto second = loopbackServer::listen("127.0.0.1", first.port(), other.handler(), other.onEnd());
    ASSERT_FALSE(second.has_value());
    EXPECT_NE(second.error().message().find(std::to_string(first.port())), std::string::npos);
    // A server that never started has no end to report; the failure is told through the result
    // alone.
    EXPECT_TRUE(other.ends.empty());
}

TEST(LoopbackServer, RefusesAHostThatIsNotAnIPv4Address) {
    recorder r;
    EXPECT_FALSE(loopbackServer::listen("::1", 0, r.handler(), r.onEnd()).has_value());
    // Even a name that usually means the loopback address is refused: the host has to be written
    // as IPv4 digits.
    EXPECT_FALSE(loopbackServer::listen("localhost", 0, r.handler(), r.onEnd()).has_value());
}

TEST(LoopbackServer, ReportsItsEndExactlyOnce) {
    recorder r;
    {
        auto server = serve(r);
        EXPECT_EQ(roundTrip(server.port(), testing::request("GET", "/", "h")).status, 418);
        EXPECT_TRUE(r.ends.empty());
        server.stop();
        // The report has already been made when stop() returns, so no waiting is needed here. The
        // second stop() and the destructor at the end of the block must add no further one.
        EXPECT_EQ(r.ends.size(), 1U);
        server.stop();
    }
    EXPECT_EQ(r.ends.size(), 1U);
}

TEST(LoopbackServer, StopClosesIdleConnectionsAtOnceAndOthersAfterTheGraceTime) {
    recorder r;
    loopbackLimits limits;
    // Both read limits lie far beyond the three seconds allowed below, so a connection that closes
    // in time was closed by stop() and not by a time-out.
    limits.headerRead = 30s;
    limits.requestRead = 30s;
    limits.shutdownGrace = 400ms;
    auto server = serve(r, limits);
    rawConnection idle(server.port());
    rawConnection midway(server.port());
    ASSERT_TRUE(midway.send("GET / HTT"));
    std::this_thread::sleep_for(200ms);  // both accepted, the bytes read

    const auto before = std::chrono::steady_clock::now();
    server.stop();
    const auto took = std::chrono::steady_clock::now() - before;
    // The lower bound is 100 ms under the configured grace time, leaving room for timing
    // differences.
    EXPECT_GE(took, 300ms);  // the request in progress was given its grace time
    EXPECT_LT(took, 3s);
    EXPECT_TRUE(idle.readUntilClosed(1s).has_value());
    EXPECT_TRUE(midway.readUntilClosed(1s).has_value());
    EXPECT_EQ(r.ends.size(), 1U);
}

TEST(LoopbackServer, StopWithOnlyIdleConnectionsIsImmediate) {
    recorder r;
    auto server = serve(r);
    rawConnection idle(server.port());
    std::this_thread::sleep_for(100ms);
    const auto before = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);  // the grace second was not needed
    EXPECT_TRUE(idle.readUntilClosed(1s).has_value());
}

TEST(LoopbackServer, AConnectionBeyondTheCapDropsTheOldestIdleOneFirst) {
    struct capCase {
        const char* name;
        // What each connection already open sent, oldest first; empty for nothing yet.
        std::vector<std::string> sent;
        // Index into `sent` of the one connection expected to be closed.
        std::size_t dropped;
    };
    // A single byte is enough to stop a connection from being idle. In the second case connection
    // 0 has begun, so the oldest idle one is 1; in the last case none is idle, and the choice
    // falls back to the oldest, 0.
    const std::vector<capCase> cases = {
        {"all idle", {"", "", "", ""}, 0},
        {"the oldest has begun its request", {"GET / HT", "", "", ""}, 1},
        {"only the newest is idle", {"GET /", "GET /a", "GET /b", ""}, 3},
        {"none idle: the oldest still sending goes", {"G", "GET /", "GET / HTTP/1.1\r\n", "GET"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder r;
        loopbackLimits limits = patientLimits();
        // The cap equals the number of connections opened, four in each case, so the newcomer is
        // the one that exceeds it.
        limits.connections = c.sent.size();
        auto server = serve(r, limits);
        std::vector<std::unique_ptr<rawConnection>> open;
        for (const std::string& bytes : c.sent) {
            open.push_back(std::make_unique<rawConnection>(server.port()));
            if (bytes.empty()) continue;
            ASSERT_TRUE(open.back()->send(bytes));
            // Without this wait the newcomer could arrive before the server has read the bytes,
            // and the connection would still pass for idle.
            ASSERT_TRUE(readByServer(server.port(), *open.back()));
        }

        // The newcomer is served at once, and exactly one older connection made room.
        EXPECT_EQ(roundTrip(server.port(), testing::request("GET", "/new", "h")).status, 418);
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (i == c.dropped) {
                EXPECT_TRUE(open[i]->readUntilClosed(5s).has_value()) << "connection " << i << " was not dropped";
            } else {
                EXPECT_FALSE(open[i]->closedByPeer()) << "connection " << i << " was dropped";
            }
        }
        // The one request is the newcomer's; the unfinished ones were never handed over.
        EXPECT_EQ(r.requestCount(), 1U);
    }
}

TEST(LoopbackServer, WhileEveryConnectionIsBeingAnsweredANewOneWaitsForAPlace) {
    recorder r;
    loopbackLimits limits;
    // Long enough that the stalled answers do not time out during the test and free a place by
    // themselves.
    limits.write = 30s;
    limits.connections = 2;
    // Answers too large for the socket buffers: a client that reads nothing holds its
    // connection in the middle of being answered.
    auto server = loopbackServer::listen(
        "127.0.0.1", 0,
        [&r](const loopbackRequest& request) {
            // Called for its recording alone; its 418 answer is discarded, and the client gets the
            // response built below with its default status.
            r.handler()(request);
            loopbackResponse response;
            // 32 << 20 is 33554432 bytes, or 32 MiB.
            response.body = request.target == "/big" ? std::string(std::size_t{32} << 20, 'x') : "small";
            return response;
        },
        r.onEnd(), limits);
    ASSERT_TRUE(server.has_value()) << server.error().message();
    auto first = std::make_unique<rawConnection>(server->port());
    rawConnection second(server->port());
    ASSERT_TRUE(first->send(testing::request("GET", "/big", "h")));
    ASSERT_TRUE(second.send(testing::request("GET", "/big", "h")));
    // Waits up to about five seconds for both requests to reach the handler. Until then a
    // connection is still sending its request and could be dropped to make room, instead of making
    // the newcomer wait.
    for (int i = 0; i < 500 && r.requestCount() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(r.requestCount(), 2U);

    rawConnection newcomer(server->port());
    ASSERT_TRUE(newcomer.send(testing::request("GET", "/small", "h")));
    // Accepted, but its request left unread: it waits.
    ASSERT_TRUE(waitForServerSide(server->port(), newcomer, [](const serverEnd& end) { return end.accepted && end.unread > 0; }));
    EXPECT_EQ(r.requestCount(), 2U);
    // Destroying the client closes its socket, which ends the stalled answer.
    first.reset();  // the first reader goes away: its place is free
    const auto answer = newcomer.readUntilClosed(10s);
    ASSERT_TRUE(answer.has_value());
    const auto response = testing::parseResponse(*answer);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "small");
    EXPECT_FALSE(second.closedByPeer()) << "a connection being answered was dropped";
}

TEST(LoopbackServer, RefusesRepeatedHostFieldsWithoutCallingTheHandler) {
    recorder r;
    auto server = serve(r);
    // Repetition is refused even when the values agree, when another field stands between them,
    // and when the name differs in case.
    for (const std::string hosts : {"Host: a\r\nHost: a\r\n", "Host: a\r\nHost: b\r\n", "Host: a\r\nX-Other: 1\r\nhost: b\r\n"}) {
        SCOPED_TRACE(hosts);
        const auto response = roundTrip(server.port(), "GET / HTTP/1.1\r\n" + hosts + "Connection: close\r\n\r\n");
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.body, "400 Bad Request\n");
    }
    EXPECT_EQ(r.requestCount(), 0U);
    // A request with one Host field is still served afterwards, so the refusals did not affect the
    // server itself.
    EXPECT_EQ(roundTrip(server.port(), testing::request("GET", "/", "a")).status, 418);
}

TEST(LoopbackServer, AnswersOnlyTheFirstOfPipelinedRequestsAndCloses) {
    recorder r;
    auto server = serve(r);
    rawConnection client(server.port());
    // HTTP/1.1 keeps a connection open by default and no request here asks for closing, so the
    // close is the server's own decision.
    const std::string keepAlive = "GET /first HTTP/1.1\r\nHost: h\r\n\r\n";
    ASSERT_TRUE(client.send(keepAlive + "GET /second HTTP/1.1\r\nHost: h\r\n\r\nGET /third HTTP/1.1\r\nHost: h\r\n\r\n"));
    const auto received = client.readUntilClosed();
    ASSERT_TRUE(received.has_value()) << "the connection was left open";
    const auto response = testing::parseResponse(*received);
    EXPECT_EQ(response.status, 418);
    EXPECT_EQ(response.header("x-seen"), "GET /first");
    EXPECT_EQ(response.header("connection"), "close");
    EXPECT_EQ(response.body, "short and stout");  // nothing after the one answer
    ASSERT_EQ(r.requestCount(), 1U);
    EXPECT_EQ(r.requests[0].target, "/first");
}

TEST(LoopbackServer, HundredsOfConnectionsThatSendNothingOrHalfARequestLeaveRoomForARealOne) {
    const struct {
        const char* name;
        std::string sent;
    } cases[] = {{"idle", ""}, {"half a request", "GET /slow HTTP/1.1\r\nHost: h\r\nX-"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder r;
        // With time-outs out of the way, a connection in the crowd can be closed only to make
        // room. The cap stays at its default, which the last check compares against.
        auto server = serve(r, patientLimits());
        std::vector<std::unique_ptr<rawConnection>> crowd;
        for (int i = 0; i < 300; ++i) {
            crowd.push_back(std::make_unique<rawConnection>(server.port()));
            if (!c.sent.empty()) {
                ASSERT_TRUE(crowd.back()->send(c.sent));
            }
        }
        const auto response = roundTrip(server.port(), testing::request("GET", "/real", "h"));
        EXPECT_EQ(response.status, 418);
        EXPECT_EQ(response.header("x-seen"), "GET /real");
        EXPECT_EQ(r.requestCount(), 1U);
        // Those that made room were closed without an answer, and no more than the
        // cap's worth are still open.
        std::size_t open = 0;
        for (auto& connection : crowd) {
            if (connection->closedByPeer()) {
                // An empty string means closed with nothing received; an empty optional would mean
                // that no close was seen.
                EXPECT_EQ(connection->readUntilClosed(), std::optional<std::string>(""));
            } else {
                ++open;
            }
        }
        EXPECT_LE(open, loopbackLimits{}.connections);
    }
}

}  // namespace
}  // namespace brevanta
