/*
 * Runs httpClient against TLS servers on the local machine and checks both the result it returns
 * and the requests the server recorded. A test scripts an answer, sends through a client that
 * trusts that server's authority, then looks at status, headers, body and bodyComplete. One
 * contract runs through the cases: without an acceptable header block send gives an error, but
 * once the headers are in, a body cut by the limit, a cancellation or a closed connection is still
 * a value, with bodyComplete false and the bytes that arrived. The small helpers build requests,
 * limits and bodies; followed also logs the body piece by piece.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/plain_listener.hpp"
#include "harness/raw_tls_server.hpp"
#include "harness/test_server.hpp"

namespace brevanta::net {
namespace {

using namespace std::chrono_literals;
using sandbox::responseEnding;
using sandbox::serverResponse;
using testing::jsonAnswer;
using testing::testServer;
using testing::textAnswer;

// Captures the number by value, because the returned function outlives this call. It ignores the
// status it is given, so the same limit holds for an error answer as for a 200.
bodyLimit fixedLimit(std::size_t limit) {
    return [limit](int) { return limit; };
}

// Sends a request with nothing but the URL set, so the method is whatever httpRequest starts with,
// which the first test shows to be GET. The default limit is 1 << 20, or 1,048,576 bytes, well
// above the bodies of the tests that rely on it.
support::result<httpResponse> get(const httpClient& client, const std::string& url, std::size_t limit = 1 << 20,
                                  const support::contextRef& ctx = support::backgroundContext()) {
    httpRequest request;
    request.url = url;
    return client.send(ctx, request, fixedLimit(limit));
}

// Describes a body by its size alone. The tests expect it to arrive as a run of 'x', so any other
// byte in the result would mean that the client had damaged or misplaced data.
serverResponse generated(std::size_t size) {
    serverResponse r;
    r.generatedBodySize = size;
    return r;
}

// Follows one exchange from both ends: first what the client returns, then what the server
// recorded. The limit function doubles as a probe, storing the status it was called with.
TEST(HTTPClient, AnOKAnswerArrivesWithItsHeadersAndBody) {
    testServer server;
    auto answer = jsonAnswer(200, R"({"data":[1,2,3]})");
    answer.headers.add("X-Request-ID", "req-42");
    answer.headers.add("X-Repeat", "one");
    answer.headers.add("X-Repeat", "two");
    server.answer("/v1/odds", answer);

    httpRequest request;
    request.url = server.url("/v1/odds?sport=soccer&page=2");
    request.headers.set("Accept", "application/json, application/problem+json");
    request.headers.set("User-Agent", "brevanta-cli/0.1.0");
    request.headers.setSecret("X-API-Key", support::secret("bvk_held_as_a_secret"));
    // A secret holding nothing must still be sent as a field with an empty value, not dropped; the
    // contains check on the recorded request tells the two apart.
    request.headers.setSecret("X-Empty-Secret", support::secret());
    int seenStatus = 0;
    // Taken before the send so that headersAt can be pinned between two readings of the same
    // steady clock.
    const auto before = support::steadyClock::now();
    const auto r = server.client()->send(support::backgroundContext(), request, [&](int status) {
        seenStatus = status;
        return std::size_t{1024};
    });
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(seenStatus, 200);
    EXPECT_TRUE(r->bodyComplete);
    ASSERT_NE(r->body, nullptr);
    EXPECT_EQ(r->body->view(), R"({"data":[1,2,3]})");
    // Looked up in another case than it was sent in: get must match names without regard to case.
    EXPECT_EQ(r->headers.get("content-type"), "application/json");
    EXPECT_EQ(r->headers.get("x-request-id"), "req-42");
    // The document {"data":[1,2,3]} is 16 bytes long, and the field keeps its text form.
    EXPECT_EQ(r->headers.get("Content-Length"), "16");
    // Repeated fields must stay separate entries in the order sent, neither joined nor
    // overwritten, so the test walks entries instead of calling get.
    std::vector<std::string> repeats;
    for (const auto& [name, value] : r->headers.entries()) {
        if (name == "X-Repeat") repeats.push_back(value);
    }
    EXPECT_EQ(repeats, (std::vector<std::string>{"one", "two"}));
    EXPECT_GE(r->headersAt, before);
    EXPECT_LE(r->headersAt, support::steadyClock::now());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/odds?sport=soccer&page=2");
    EXPECT_EQ(requests[0].headers.get("Accept"), "application/json, application/problem+json");
    EXPECT_EQ(requests[0].headers.get("User-Agent"), "brevanta-cli/0.1.0");
    EXPECT_EQ(requests[0].headers.get("X-API-Key"), "bvk_held_as_a_secret");
    EXPECT_TRUE(requests[0].headers.contains("X-Empty-Secret"));
    EXPECT_EQ(requests[0].headers.get("X-Empty-Secret"), "");
    EXPECT_FALSE(requests[0].headers.contains("Expect"));
    EXPECT_TRUE(requests[0].body.empty());
}

// The method, the body and its content type must reach the server unchanged; the form text is
// compared as sent, with no encoding applied by the client.
TEST(HTTPClient, SendsTheMethodAndBodyGiven) {
    testServer server;
    server.answer("/oauth/token", jsonAnswer(200, "{}"));
    httpRequest request;
    request.method = "POST";
    request.url = server.url("/oauth/token");
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.body = "grant_type=authorization_code&code=abc";
    const auto r = server.client()->send(support::backgroundContext(), request, fixedLimit(1024));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->status, 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "grant_type=authorization_code&code=abc");
    EXPECT_EQ(requests[0].headers.get("Content-Type"), "application/x-www-form-urlencoded");
}

// A line break in a value would start a new header line, and a colon in a name would move the
// point where the value begins. Such fields, and one with an empty name, must make send fail
// before anything reaches the server.
TEST(HTTPClient, HeaderFieldsThatWouldBreakTheRequestAreRefused) {
    testServer server;
    // Answers on any path, so a request that slipped through would succeed and be counted, and
    // both checks below would catch it.
    server.answer("*", jsonAnswer(200, "{}"));
    const std::pair<std::string, std::string> fields[] = {
        {"X-Value", "one\r\nX-Injected: two"},
        {"X-Value", "line\nbreak"},
        {"X:Name", "value"},
        {"", "value"},
    };
    // Plain and secret fields are stored through different calls, so the four fields are tried
    // through both, eight requests in all.
    for (const bool secret : {false, true}) {
        for (const auto& [name, value] : fields) {
            httpRequest request;
            request.url = server.url("/");
            if (secret) {
                request.headers.setSecret(name, support::secret(value));
            } else {
                request.headers.add(name, value);
            }
            const auto r = server.client()->send(support::backgroundContext(), request, fixedLimit(100));
            EXPECT_FALSE(r.has_value()) << name << (secret ? " (secret)" : "");
        }
    }
    EXPECT_EQ(server.requestCount(), 0U);
}

// The extra byte is how the client tells a body that exactly fills the limit from one that goes
// on. With a limit of 100,000, a body of 100,000 is complete, while 100,001 and 2,000,000 both end
// incomplete with 100,001 bytes kept. Callers must therefore expect size to be limit + 1, not
// limit.
TEST(HTTPClient, BodyIsReadUpToOneBytePastTheLimit) {
    struct limitCase {
        std::size_t bodySize;
        bool complete;
        std::size_t bytesKept;
    };
    constexpr std::size_t limit = 100'000;
    const limitCase cases[] = {
        {0, true, 0},
        {limit - 1, true, limit - 1},
        {limit, true, limit},
        {limit + 1, false, limit + 1},
        {limit + 2, false, limit + 1},
        {20 * limit, false, limit + 1},
    };
    testServer server;
    // One client serves all the cases, so a body abandoned at the limit must not disturb the
    // request after it.
    const auto client = server.client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bodySize);
        server.answer("/body", generated(c.bodySize));
        const auto r = get(*client, server.url("/body"), limit);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->bodyComplete, c.complete);
        EXPECT_EQ(r->body->size(), c.bytesKept);
        EXPECT_EQ(r->body->view().find_first_not_of('x'), std::string_view::npos);
    }
}

// The limit is chosen once the status is known. The 404 gets a limit of 10, so 11 of its 100 bytes
// are kept and it is incomplete; the 200 gets 1000, and its 100 bytes arrive whole.
TEST(HTTPClient, TheLimitFollowsTheStatus) {
    testServer server;
    auto problem = textAnswer(404, std::string(100, 'p'));
    server.answer("/missing", problem);
    server.answer("/found", textAnswer(200, std::string(100, 'f')));
    const bodyLimit limit = [](int status) { return status == 200 ? std::size_t{1000} : std::size_t{10}; };
    const auto client = server.client();

    httpRequest request;
    request.url = server.url("/missing");
    const auto missing = client->send(support::backgroundContext(), request, limit);
    ASSERT_TRUE(missing.has_value()) << missing.error().message();
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(missing->bodyComplete);
    EXPECT_EQ(missing->body->view(), std::string(11, 'p'));

    request.url = server.url("/found");
    const auto found = client->send(support::backgroundContext(), request, limit);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_TRUE(found->bodyComplete);
    EXPECT_EQ(found->body->size(), 100U);
}

// The redirect's target would answer 200, so following it would show in the status as well as in
// the request count. The caller gets the 302 with its Location and body and decides for itself.
TEST(HTTPClient, ARedirectIsTheAnswerItself) {
    testServer server;
    auto redirect = textAnswer(302, "moved");
    redirect.headers.set("Location", server.url("/elsewhere"));
    server.answer("/v1/account", redirect);
    server.answer("/elsewhere", jsonAnswer(200, "{}"));

    const auto r = get(*server.client(), server.url("/v1/account"));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->headers.get("Location"), server.url("/elsewhere"));
    EXPECT_EQ(r->body->view(), "moved");
    EXPECT_TRUE(r->bodyComplete);
    EXPECT_EQ(server.requestCount(), 1U);
}

// The handshake fails before any HTTP is sent, which is why the server must have recorded no
// request. The message has to mention the certificate, so that this failure can be told from a
// plain connection error.
TEST(HTTPClient, ACertificateFromAnUntrustedAuthorityFails) {
    testServer server;
    testServer stranger;
    server.answer("*", jsonAnswer(200, "{}"));
    // Trusts only the system store and another server's authority.
    for (const auto& client : {newHTTPClient(), stranger.client()}) {
        const auto r = get(*client, server.url("/v1/account"));
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error().message().find("certificate"), std::string::npos) << r.error().message();
    }
    EXPECT_EQ(server.requestCount(), 0U);
}

TEST(HTTPClient, TrustAnchorsCanComeFromAFile) {
    testServer server;
    server.answer("*", jsonAnswer(200, "{}"));
    // The server's port makes the directory name differ between test processes running at the same
    // time, since each listens on its own port.
    const auto dir = std::filesystem::temp_directory_path() / ("brevanta-ca-" + std::to_string(server.port()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "ca.pem";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the client opens it.
    std::ofstream(file) << server.caCertificate();

    clientSettings settings;
    settings.caFiles.push_back(file.string());
    const auto r = get(*newHTTPClient(settings), server.url("/v1/account"));
    // An EXPECT and not an ASSERT, so that the directory is still removed when the check fails.
    EXPECT_TRUE(r.has_value()) << r.error().message();
    std::filesystem::remove_all(dir);
}

// A trust anchor that can't be loaded must not be skipped quietly: the client can still be made,
// but its requests fail.
TEST(HTTPClient, AnUnusableTrustAnchorFailsEveryRequest) {
    testServer server;
    server.answer("*", jsonAnswer(200, "{}"));
    clientSettings missingFile;
    missingFile.caFiles.push_back("/nonexistent/brevanta/ca.pem");
    clientSettings notPEM;
    notPEM.caCertificates.push_back("not a certificate");
    for (const auto& settings : {missingFile, notPEM}) {
        auto withServer = settings;
        // Adding the right authority means the server would be trusted but for the bad entry.
        // Without it the request would fail anyway and the test would prove nothing.
        withServer.caCertificates.push_back(server.caCertificate());
        const auto r = get(*newHTTPClient(withServer), server.url("/"));
        ASSERT_FALSE(r.has_value());
        EXPECT_FALSE(r.error().message().empty());
    }
    EXPECT_EQ(server.requestCount(), 0U);
}

// The server holds its headers back for 5 s and the context ends after 150 ms. With no headers
// there is no response to return, so the result is an error that contains deadlineExceeded.
TEST(HTTPClient, ADeadlineBeforeTheHeadersFailsAsADeadline) {
    testServer server;
    auto slow = jsonAnswer(200, "{}");
    slow.headerDelay = 5s;
    server.answer("*", slow);
    const auto scope = support::withTimeout(support::backgroundContext(), 150ms);
    const auto start = support::steadyClock::now();
    const auto r = get(*server.client(), server.url("/v1/odds"), 1024, scope.ctx());
    const auto elapsed = support::steadyClock::now() - start;
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().contains(support::deadlineExceeded())) << r.error().message();
    // Far enough above 150 ms to allow for a slow machine, yet below the 5 s delay, so a client
    // that waited for the server would fail here.
    EXPECT_LT(elapsed, 3s);
}

// The counterpart of the deadline test: here the context ends after the headers came, so send
// returns a value with the bytes received so far and the caller learns of the cancellation from
// the context.
TEST(HTTPClient, CancellingDuringAStalledBodyEndsAtOnceWithWhatArrived) {
    testServer server;
    auto stalled = generated(10'000);
    stalled.ending = responseEnding::stallInBody;
    stalled.bodyBytesBeforeEnding = 4096;
    server.answer("*", stalled);

    const auto scope = support::withCancel(support::backgroundContext());
    const auto client = server.client();
    // Written by the canceller thread and read here only after join, which orders the two accesses
    // without a lock.
    support::steadyClock::time_point cancelledAt;
    std::jthread canceller([&] {
        ASSERT_TRUE(server.waitForRequests(1, 5s));
        // The request being recorded does not mean that its answer has arrived. The pause lets the
        // headers and the 4096 bytes reach the client first; a cancellation before the headers
        // would give an error instead of a partial body.
        std::this_thread::sleep_for(200ms);
        cancelledAt = support::steadyClock::now();
        scope.cancel();
    });
    const auto r = get(*client, server.url("/v1/odds"), 1 << 20, scope.ctx());
    const auto returnedAt = support::steadyClock::now();
    canceller.join();
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_FALSE(r->bodyComplete);
    EXPECT_EQ(r->body->size(), 4096U);
    // Measures from the moment of cancelling, not from the start of the request, so the wait and
    // the pause in the other thread don't count.
    EXPECT_LT(returnedAt - cancelledAt, 500ms);
    EXPECT_TRUE(scope.ctx()->err()->contains(support::canceled()));
}

// The context is checked before anything is sent: cancelling it beforehand gives the cancelled
// error and leaves the server without a request.
TEST(HTTPClient, AnEndedContextSendsNothing) {
    testServer server;
    const auto scope = support::withCancel(support::backgroundContext());
    scope.cancel();
    const auto r = get(*server.client(), server.url("/"), 1024, scope.ctx());
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().contains(support::canceled()));
    EXPECT_EQ(server.requestCount(), 0U);
}

// Where the connection breaks decides the kind of result. Before any response it is an error;
// after 1000 of 5000 body bytes it is a value with bodyComplete false and those 1000 bytes.
TEST(HTTPClient, ConnectionFaults) {
    struct faultCase {
        const char* name;
        responseEnding ending;
        bool responds;
    };
    const faultCase cases[] = {
        {"closed before any response", responseEnding::closeBeforeResponse, false},
        {"closed in the body", responseEnding::closeInBody, true},
    };
    testServer server;
    const auto client = server.client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = generated(5000);
        answer.ending = c.ending;
        answer.bodyBytesBeforeEnding = 1000;
        server.answer("*", answer);
        const auto r = get(*client, server.url("/v1/odds"));
        // error() may be read only when there is no value, and this check can also fail because a
        // value came unexpectedly, hence the choice in the message.
        ASSERT_EQ(r.has_value(), c.responds) << (r ? "" : r.error().message());
        if (r) {
            EXPECT_FALSE(r->bodyComplete);
            EXPECT_EQ(r->body->size(), 1000U);
        } else {
            EXPECT_FALSE(r.error().message().empty());
        }
    }
}

// The message must be a single line as well as non-empty, so that it can be shown as it stands.
TEST(HTTPClient, NothingListeningFailsWithAShortMessage) {
    std::uint16_t port = 0;
    {
        // Borrows a port from a server that is gone by the end of the block, which leaves a number
        // where nothing should be listening.
        testServer server;
        port = server.port();
    }
    const auto r = get(*newHTTPClient(), "https://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_FALSE(r.has_value());
    const std::string message = r.error().message();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

// The refusal must come from reading the address, before any connection: the listener must see
// none, so the key in the header never travels in plain text. The cases cover upper case, another
// scheme, no scheme and an empty address, all with the same message.
TEST(HTTPClient, SendsNothingButHttps) {
    const testing::plainListener plain;
    const std::string port = std::to_string(plain.port());
    const auto client = newHTTPClient();
    for (const std::string& url : {plain.origin() + "/v1/odds", "HTTP://127.0.0.1:" + port + "/", "ws://127.0.0.1:" + port + "/",
                                   "127.0.0.1:" + port + "/", std::string()}) {
        SCOPED_TRACE(url);
        httpRequest request;
        request.url = url;
        request.headers.set("X-API-Key", "bk_never_in_the_clear");
        // Bounds the wait should a client connect after all to a listener that never completes an
        // exchange.
        const auto scope = support::withTimeout(support::backgroundContext(), 2s);
        const auto r = client->send(scope.ctx(), request, fixedLimit(1024));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "refused to send a request without TLS: the address is not https");
    }
    EXPECT_FALSE(plain.connected());
    // The scheme is read without regard to case.
    EXPECT_TRUE(httpsAddress("HTTPS://api.example.test"));
    EXPECT_FALSE(httpsAddress("https:/api.example.test"));
}

// The cap counts the whole header block, from the status line to the closing blank line, and
// exactly 65,536 bytes are still accepted. One byte more turns the answer into an error that names
// the cap.
TEST(HTTPClient, AHeaderBlockOver65536BytesIsNoResponse) {
    testServer server;
    const auto client = server.client();
    // The field's value is sized so that the whole block, status line and the
    // server's own fields included, lands just under or just over the cap.
    const auto blockWithValue = [](std::size_t valueSize) {
        auto answer = textAnswer(200, "ok");
        answer.headers.add("X-Padding", std::string(valueSize, 'h'));
        return answer;
    };
    // Must match byte for byte what the test server writes around the padding, including the
    // Content-Length of 2 for "ok". These are 92 bytes, so the padding that just fits is 65,536 -
    // 92 = 65,444. A change to the server's own fields shifts the boundary and breaks this test.
    const std::string fixedPart =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nX-Padding: \r\nContent-Length: 2\r\n\r\n";
    const std::size_t fits = 65536 - fixedPart.size();

    server.answer("*", blockWithValue(fits));
    const auto atCap = get(*client, server.url("/"));
    ASSERT_TRUE(atCap.has_value()) << atCap.error().message();
    EXPECT_EQ(atCap->headers.get("X-Padding").size(), fits);

    server.answer("*", blockWithValue(fits + 1));
    const auto overCap = get(*client, server.url("/"));
    ASSERT_FALSE(overCap.has_value());
    EXPECT_NE(overCap.error().message().find("65536"), std::string::npos);
}

// The document is 50,011 bytes decoded but under 1000 on the wire. A limit equal to the decoded
// size lets it through whole, and a limit of 1000 cuts it at 1001 bytes although the compressed
// body is smaller than that, so the limit guards memory, not traffic.
TEST(HTTPClient, GzipBodiesAreDecodedAndLimitsCountDecodedBytes) {
    testServer server;
    const std::string document = R"({"data":")" + std::string(50'000, 'a') + R"("})";
    auto compressed = jsonAnswer(200, document);
    compressed.gzip = true;
    server.answer("*", compressed);
    const auto client = server.client();

    const auto whole = get(*client, server.url("/"), document.size());
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    // Both fields keep describing the compressed body after decoding, so callers must not take
    // Content-Length as the size of body.
    EXPECT_EQ(whole->headers.get("Content-Encoding"), "gzip");
    EXPECT_LT(std::stoul(whole->headers.get("Content-Length")), 1000UL);
    EXPECT_TRUE(whole->bodyComplete);
    EXPECT_EQ(whole->body->view(), document);

    const auto cut = get(*client, server.url("/"), 1000);
    ASSERT_TRUE(cut.has_value()) << cut.error().message();
    EXPECT_FALSE(cut->bodyComplete);
    EXPECT_EQ(cut->body->size(), 1001U);

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The client has to offer gzip itself, as the request set no Accept-Encoding field.
    EXPECT_NE(requests[0].headers.get("Accept-Encoding").find("gzip"), std::string::npos);
}

// What the client told about a body while it arrived.
struct pieceLog {
    // The three lists grow together, one entry per call: the body's size so far, the length passed
    // to the callback, and the address of the body's first byte. The addresses are meant for
    // comparing, not for reading through.
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> lengths;
    std::vector<const char*> places;
};

// Like get, but with a callback for the body's pieces. The callback holds log by reference, so log
// has to outlive the send; the call waits for the result, which makes a caller's local variable
// long enough lived.
support::result<httpResponse> followed(const httpClient& client, const std::string& url, std::size_t limit, pieceLog& log) {
    httpRequest request;
    request.url = url;
    request.onBodyPiece = [&log](const httpResponse& r, std::size_t length) {
        log.sizes.push_back(r.body->size());
        log.lengths.push_back(length);
        log.places.push_back(r.body->view().data());
    };
    return client.send(support::backgroundContext(), request, fixedLimit(limit));
}

// Lets a caller read the body while it grows. Sizes must never fall and must end at 300,000, and
// each call must pass the full declared length. The body's address must equal the final one every
// time, or pointers a caller took into earlier pieces would dangle.
TEST(HTTPClient, ABodyOfDeclaredLengthCanBeFollowedInPlaceAsItArrives) {
    testServer server;
    constexpr std::size_t size = 300'000;
    server.answer("/body", generated(size));
    pieceLog log;
    const auto r = followed(*server.client(), server.url("/body"), 1 << 20, log);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(r->bodyComplete);
    // With fewer than two calls the checks on order and address would hold trivially.
    ASSERT_GE(log.sizes.size(), 2U);
    EXPECT_TRUE(std::is_sorted(log.sizes.begin(), log.sizes.end()));
    EXPECT_EQ(log.sizes.back(), size);
    EXPECT_EQ(std::count(log.lengths.begin(), log.lengths.end(), size), static_cast<std::ptrdiff_t>(log.lengths.size()));
    // Room for the whole body was made before its first piece: it never moved.
    EXPECT_EQ(std::count(log.places.begin(), log.places.end(), r->body->view().data()),
              static_cast<std::ptrdiff_t>(log.places.size()));
    EXPECT_GE(r->body->capacity(), size);
}

// Following relies on the room being fixed beforehand. A gzip answer declares its compressed
// length, which says nothing of the decoded size, and a body of 5,000 bytes does not fit a limit
// of 1,000. In both cases the body still arrives as usual, but the callback is never called.
TEST(HTTPClient, BodiesThatMayOutgrowTheirRoomAreNotFollowed) {
    testServer server;
    auto compressed = jsonAnswer(200, R"({"data":")" + std::string(50'000, 'a') + R"("})");
    compressed.gzip = true;
    server.answer("/gzip", compressed);
    server.answer("/large", generated(5'000));
    const auto client = server.client();

    pieceLog gzipLog;
    const auto decoded = followed(*client, server.url("/gzip"), 1 << 20, gzipLog);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_TRUE(decoded->bodyComplete);
    EXPECT_TRUE(gzipLog.sizes.empty());

    // Longer than the limit: only the limit and one byte are read.
    pieceLog largeLog;
    const auto cut = followed(*client, server.url("/large"), 1'000, largeLog);
    ASSERT_TRUE(cut.has_value()) << cut.error().message();
    EXPECT_FALSE(cut->bodyComplete);
    EXPECT_TRUE(largeLog.sizes.empty());
}

// The last piece reported must agree with the body returned, so a reader following along has seen
// all that was kept. The exact size is left open; it only has to be below the declared 200,000.
TEST(HTTPClient, AFollowedBodyCutShortIsIncomplete) {
    testServer server;
    auto broken = generated(200'000);
    broken.ending = responseEnding::closeInBody;
    broken.bodyBytesBeforeEnding = 50'000;
    server.answer("/broken", broken);
    pieceLog log;
    const auto r = followed(*server.client(), server.url("/broken"), 1 << 20, log);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_FALSE(r->bodyComplete);
    ASSERT_FALSE(log.sizes.empty());
    EXPECT_EQ(log.sizes.back(), r->body->size());
    EXPECT_LT(r->body->size(), 200'000U);
}

// A body of declared length fills one block sized from that length, mapped when it
// is megabytes long: the limit holds all the same, whether the body is followed as it
// arrives or not.
TEST(HTTPClient, ABlockSizedFromTheDeclaredLengthKeepsTheLimit) {
    struct limitCase {
        std::size_t bodySize;
        bool complete;
        std::size_t bytesKept;
    };
    // 3,145,728 bytes, large enough for the mapped block. The longest case declares twice that and
    // must still stop at 3,145,729 bytes.
    constexpr std::size_t limit = std::size_t{3} << 20;
    const limitCase cases[] = {
        {limit - 1, true, limit - 1},
        {limit, true, limit},
        {limit + 1, false, limit + 1},
        {2 * limit, false, limit + 1},
    };
    testServer server;
    const auto client = server.client();
    for (const bool follow : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.bodySize) + (follow ? " followed" : ""));
            server.answer("/body", generated(c.bodySize));
            pieceLog log;
            // The log is not checked here; following is switched on only to take the other path
            // through the client.
            const auto r = follow ? followed(*client, server.url("/body"), limit, log) : get(*client, server.url("/body"), limit);
            ASSERT_TRUE(r.has_value()) << r.error().message();
            EXPECT_EQ(r->bodyComplete, c.complete);
            EXPECT_EQ(r->body->size(), c.bytesKept);
            EXPECT_EQ(r->body->view().find_first_not_of('x'), std::string_view::npos);
        }
    }
}

// The declared length frames the body: one that ends before it is incomplete, and
// bytes sent after it are no part of the body (whose block has no room for them).
TEST(HTTPClient, ABodyShorterOrLongerThanItsDeclaredLength) {
    struct lengthCase {
        const char* name;
        std::size_t declared;
        std::size_t sent;
        bool complete;
        std::size_t bytesKept;
    };
    constexpr std::size_t large = std::size_t{3} << 20;
    const lengthCase cases[] = {
        {"short", 5000, 4000, false, 4000},
        {"long", 5000, 6000, true, 5000},
        {"short, megabytes", large, large - 1000, false, large - 1000},
        {"long, megabytes", large, large + 1000, true, large},
    };
    testServer server;
    const auto client = server.client();
    for (const bool follow : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (follow ? ", followed" : ""));
            auto answer = generated(c.sent);
            answer.headers.set("Content-Length", std::to_string(c.declared));
            // A short body needs the server to close after the bytes it has, because otherwise the
            // client would go on waiting for the rest of the declared length.
            if (c.sent < c.declared) {
                answer.ending = responseEnding::closeInBody;
                answer.bodyBytesBeforeEnding = c.sent;
            }
            server.answer("/body", answer);
            pieceLog log;
            // The limit is four times the larger declared length, so it never cuts a body and the
            // result depends on the framing alone.
            const auto r =
                follow ? followed(*client, server.url("/body"), 4 * large, log) : get(*client, server.url("/body"), 4 * large);
            ASSERT_TRUE(r.has_value()) << r.error().message();
            EXPECT_EQ(r->bodyComplete, c.complete);
            EXPECT_EQ(r->body->size(), c.bytesKept);
            // The room follows the declaration, not what came: the short body of 4000 bytes still
            // sits in a block of at least 5000.
            EXPECT_GE(r->body->capacity(), c.declared);
            EXPECT_EQ(r->body->view().find_first_not_of('x'), std::string_view::npos);
        }
    }
}

// One client is shared by 8 threads making 4 requests each. Every answer repeats its own target,
// so a response handed to the wrong caller would not be counted as good; all 32 must match.
TEST(HTTPClient, ServesConcurrentRequestsFromSeveralThreads) {
    testServer server;
    server.answer("*", [](const testing::recordedRequest& request) {
        auto answer = textAnswer(200, "answer to " + request.target);
        // Keeps requests open for a while, so that those of different threads overlap.
        answer.headerDelay = 20ms;
        return answer;
    });
    const auto client = server.client();
    constexpr int threads = 8;
    constexpr int perThread = 4;
    std::atomic<int> good{0};
    {
        // The threads join when the vector goes out of scope, so the totals below are read after
        // the last request.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            // t is copied because the loop changes it while the threads run; the rest is shared by
            // reference and outlives them.
            workers.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    const std::string target = "/item/" + std::to_string(t) + "/" + std::to_string(i);
                    const auto r = get(*client, server.url(target));
                    if (r && r->status == 200 && r->bodyComplete && r->body->view() == "answer to " + target) ++good;
                }
            });
        }
    }
    EXPECT_EQ(good.load(), threads * perThread);
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(threads * perThread));
}

// Uses a server that writes given bytes as they are, since these cases need exact control over the
// header lines. Equal lengths given twice are harmless and accepted. Lengths of 2 and 5 are
// refused: a reader trusting the first would take "he" as the body and leave "llo" to be read as
// the next response.
TEST(HTTPClient, AnswersWhoseFramingIsAmbiguousOrEndlessAreRefused) {
    const auto material = sandbox::createCertificates();
    ASSERT_TRUE(material.has_value()) << material.error().message();
    testing::rawTLSServer server(0, *material);
    clientSettings settings;
    settings.caCertificates.push_back(material->caCertificate);
    const auto client = newHTTPClient(settings);
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    const std::string continueBlock = "HTTP/1.1 100 Continue\r\n\r\n";
    const struct {
        const char* name;
        testing::rawAnswer answer;
        // Compared with the whole message, so rewording the client's errors means changing these
        // texts too.
        std::string failure;  // empty: the body "hello" arrives
    } cases[] = {
        {"one length", {{ok + "Content-Length: 5\r\n\r\nhello"}}, ""},
        {"the same length twice", {{ok + "Content-Length: 5\r\ncontent-length: 5\r\n\r\nhello"}}, ""},
        {"two lengths",
         {{ok + "Content-Length: 2\r\nContent-Length: 5\r\n\r\nhello"}},
         "response has conflicting Content-Length fields"},
        {"two lengths in one field",
         {{ok + "Content-Length: 2, 5\r\n\r\nhello"}},
         "response has conflicting Content-Length fields"},
        {"a length that is no number",
         {{ok + "Content-Length: +5\r\n\r\nhello"}},
         "response has conflicting Content-Length fields"},
        {"16 interim answers", {{{continueBlock, 16}, ok + "Content-Length: 5\r\n\r\nhello"}}, ""},
        {"17 interim answers", {{{continueBlock, 17}, ok + "Content-Length: 5\r\n\r\nhello"}}, "more than 16 interim responses"},
        {"an endless stream of interim answers",
         {{{"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n", 1000000}}},
         "more than 16 interim responses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is replaced before each request, while the same client and server serve all
        // the cases.
        server.respond([&c](const std::string&) { return c.answer; });
        const auto r = get(*client, server.origin() + "/framing");
        if (c.failure.empty()) {
            ASSERT_TRUE(r.has_value()) << r.error().message();
            EXPECT_EQ(r->status, 200);
            EXPECT_TRUE(r->bodyComplete);
            EXPECT_EQ(r->body->view(), "hello");
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message(), c.failure);
        }
    }
}

// Six threads start together on a client that has made no connection yet, and 24 rounds give a
// rare clash in timing more chances to show.
TEST(HTTPClient, AFreshClientsFirstRequestsMayAllStartAtOnce) {
    // The trust anchors a client parsed once are shared by every connection's store,
    // so the first verifications, which fill the certificates' caches, meet here.
    testServer server;
    server.answer("*", textAnswer(200, "ok"));
    constexpr int threads = 6;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        // Taken inside the loop, because a client that had already verified a certificate would no
        // longer exercise the first use.
        const auto client = server.client();
        std::atomic<int> ready{0};
        std::atomic<int> good{0};
        {
            std::vector<std::jthread> workers;
            for (int t = 0; t < threads; ++t) {
                workers.emplace_back([&] {
                    // Threads count themselves in and spin until all six are there, so that the
                    // requests start as close together as possible, not in the order the threads
                    // were created.
                    ++ready;
                    while (ready.load() < threads) std::this_thread::yield();
                    const auto r = get(*client, server.url("/first"));
                    if (r && r->status == 200) ++good;
                });
            }
        }
        EXPECT_EQ(good.load(), threads);
    }
}

// Whether a client limited to TLS 1.1 completes a handshake with the server, so the
// refusal below is known to come from the version and not a broken server.
bool speaksTLS11(std::uint16_t port) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    // OpenSSL 3 refuses TLS 1.1 at its higher security levels, so the level is lowered on the
    // context and again in the cipher list; otherwise the probe could fail on its own side.
    SSL_CTX_set_security_level(ctx.get(), 0);
    SSL_CTX_set_cipher_list(ctx.get(), "DEFAULT:@SECLEVEL=0");
    // The same version as minimum and maximum leaves nothing else to negotiate, so a completed
    // handshake proves TLS 1.1.
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_1_VERSION);
    SSL_CTX_set_max_proto_version(ctx.get(), TLS1_1_VERSION);
    // BIO_free_all releases the whole chain, the TLS layer and the socket beneath it. Declared
    // after ctx, the chain is freed first.
    std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(BIO_new_ssl_connect(ctx.get()), BIO_free_all);
    BIO_set_conn_hostname(bio.get(), ("127.0.0.1:" + std::to_string(port)).c_str());
    // Connects first if needed, then shakes hands; anything but 1 counts as failure, including a
    // refused connection.
    return BIO_do_handshake(bio.get()) == 1;
}

TEST(HTTPClient, AServerOfferingOnlyTLS11IsRefused) {
    testServer server({.versions = sandbox::tlsVersions::legacyOnly});
    server.answer("*", jsonAnswer(200, "{}"));
    // Has to come first: if the server could not speak TLS 1.1 at all, the client's failure below
    // would say nothing about versions. The probe sends no HTTP request, so the count stays at 0.
    ASSERT_TRUE(speaksTLS11(server.port()));
    const auto r = get(*server.client(), server.url("/"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(server.requestCount(), 0U);
}

}  // namespace
}  // namespace brevanta::net
