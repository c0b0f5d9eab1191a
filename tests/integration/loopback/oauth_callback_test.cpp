// The browser sign-in's callback listener on its real address, driven by real HTTP
// requests from a bare TCP client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/api/error_output.hpp"
#include "cli/auth/oauth.hpp"
#include "cli/auth/oauth_callback.hpp"
#include "integration/loopback/raw_client.hpp"
#include "support/context.hpp"

namespace brevanta {
namespace {

using namespace std::chrono_literals;
using testing::rawConnection;
using testing::rawResponse;
using testing::request;
using testing::roundTrip;

constexpr std::uint16_t callbackPort = 18447;
constexpr std::string_view loopbackAuthority = "127.0.0.1:18447";
const std::string expectedState = "Zq3-state_0123456789abcdefghijklmnopqrstuv";

constexpr std::string_view mismatch = "This sign-in does not match an active Brevanta CLI request.\n";
constexpr std::string_view invalidResult = "This sign-in result is invalid.\n";
constexpr std::string_view notFound = "404 page not found\n";
constexpr std::string_view returnToCLI = "Return to the Brevanta CLI to see your sign-in result.\n";

std::string callbackTarget(std::string_view query) { return "/oauth/callback?" + std::string(query); }

rawResponse callback(std::string_view query) {
    return roundTrip(callbackPort, request("GET", callbackTarget(query), loopbackAuthority));
}

void expectListenerHeaders(const rawResponse& response) {
    EXPECT_EQ(response.header("cache-control"), "no-store");
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response.header("referrer-policy"), "no-referrer");
}

// A sign-in waiting for its callback on another thread.
class pendingSignIn {
public:
    explicit pendingSignIn(std::function<void()> whenOpen = {}, const support::contextRef& parent = support::backgroundContext())
        : scope_(support::withCancel(parent)) {
        auto opened = std::make_shared<std::promise<void>>();
        opened_ = opened->get_future();
        outcome_ = std::async(std::launch::async, [ctx = scope_.ctx(), opened, whenOpen = std::move(whenOpen)] {
            return cli::waitForOAuthCode(ctx, cli::oauthRedirect, expectedState, [&] {
                if (whenOpen) whenOpen();
                opened->set_value();
            });
        });
    }
    pendingSignIn(const pendingSignIn&) = delete;
    pendingSignIn& operator=(const pendingSignIn&) = delete;
    ~pendingSignIn() { scope_.cancel(); }

    // True once the open action ran, that is once the listener accepts connections.
    bool listening() { return opened_.wait_for(10s) == std::future_status::ready && !outcomeReady(); }
    bool outcomeReady() { return outcome_.wait_for(0s) == std::future_status::ready; }
    support::result<support::secret> outcome() {
        if (outcome_.wait_for(15s) != std::future_status::ready) {
            ADD_FAILURE() << "the sign-in did not end";
            scope_.cancel();
        }
        return outcome_.get();
    }
    void cancel() const { scope_.cancel(); }

private:
    support::cancelScope scope_;
    std::future<void> opened_;
    std::future<support::result<support::secret>> outcome_;
};

struct rejectedCase {
    const char* name;
    std::string method;
    std::string target;
    std::string host;
    int status;
    std::string_view body;
};

std::string paddedQuery(std::size_t size, std::string_view prefix) {
    std::string query(prefix);
    query += "&pad=";
    query.append(size - query.size(), 'x');
    return query;
}

TEST(OAuthCallbackListener, RejectsEveryWrongCallbackAndKeepsWaitingForTheRightOne) {
    pendingSignIn signIn;
    ASSERT_TRUE(signIn.listening());

    const std::string good = "state=" + expectedState + "&code=abc";
    std::string wrongState = expectedState;
    wrongState.back() = 'w';
    const std::vector<rejectedCase> cases = {
        {"POST", "POST", callbackTarget(good), std::string(loopbackAuthority), 404, notFound},
        {"HEAD", "HEAD", callbackTarget(good), std::string(loopbackAuthority), 404, {}},
        {"another path", "GET", "/oauth/callback2?" + good, std::string(loopbackAuthority), 404, notFound},
        {"path with a trailing slash", "GET", "/oauth/callback/?" + good, std::string(loopbackAuthority), 404, notFound},
        {"host by name", "GET", callbackTarget(good), "localhost:18447", 404, notFound},
        {"host without port", "GET", callbackTarget(good), "127.0.0.1", 404, notFound},
        {"no host", "GET", callbackTarget(good), "", 404, notFound},
        {"query of 8193 bytes", "GET", callbackTarget(paddedQuery(8193, good)), std::string(loopbackAuthority), 404, notFound},
        {"no state", "GET", callbackTarget("code=abc"), std::string(loopbackAuthority), 400, mismatch},
        {"state twice", "GET", callbackTarget(good + "&state=" + expectedState), std::string(loopbackAuthority), 400, mismatch},
        {"wrong state", "GET", callbackTarget("state=" + wrongState + "&code=abc"), std::string(loopbackAuthority), 400,
         mismatch},
        {"state prefix", "GET", callbackTarget("state=" + expectedState.substr(1) + "&code=abc"), std::string(loopbackAuthority),
         400, mismatch},
        {"bad escape", "GET", callbackTarget(good + "&x=%zz"), std::string(loopbackAuthority), 400, mismatch},
        {"semicolon", "GET", callbackTarget(good + ";x=1"), std::string(loopbackAuthority), 400, mismatch},
        {"error and code", "GET", callbackTarget(good + "&error=access_denied"), std::string(loopbackAuthority), 400,
         invalidResult},
        {"error and empty code", "GET", callbackTarget("state=" + expectedState + "&error=access_denied&code="),
         std::string(loopbackAuthority), 400, invalidResult},
        {"neither code nor error", "GET", callbackTarget("state=" + expectedState), std::string(loopbackAuthority), 400,
         invalidResult},
        {"empty error, no code", "GET", callbackTarget("state=" + expectedState + "&error="), std::string(loopbackAuthority), 400,
         invalidResult},
        {"empty code", "GET", callbackTarget("state=" + expectedState + "&code="), std::string(loopbackAuthority), 400,
         invalidResult},
        {"code twice", "GET", callbackTarget(good + "&code=def"), std::string(loopbackAuthority), 400, invalidResult},
        {"code of 2049 bytes", "GET", callbackTarget("state=" + expectedState + "&code=" + std::string(2049, 'c')),
         std::string(loopbackAuthority), 400, invalidResult},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = "";
        bytes += c.method + " " + c.target + " HTTP/1.1\r\n";
        if (!c.host.empty()) bytes += "Host: " + c.host + "\r\n";
        bytes += "Connection: close\r\n\r\n";
        const rawResponse response = roundTrip(callbackPort, bytes);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        expectListenerHeaders(response);
    }
    EXPECT_FALSE(signIn.outcomeReady());

    // The longest query still accepted, with a code that needs decoding.
    const std::string accepted = paddedQuery(8192, "state=" + expectedState + "&code=a+b%2Fc%3D");
    const rawResponse response = callback(accepted);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, returnToCLI);
    expectListenerHeaders(response);
    const auto code = signIn.outcome();
    ASSERT_TRUE(code.has_value()) << code.error().message();
    EXPECT_EQ(*code, "a b/c=");
}

TEST(OAuthCallbackListener, AcceptsACodeOfExactly2048BytesInAnAbsoluteFormRequest) {
    pendingSignIn signIn;
    ASSERT_TRUE(signIn.listening());
    const std::string code(2048, 'k');
    const rawResponse response = roundTrip(
        callbackPort,
        request("GET", "http://127.0.0.1:18447/oauth/callback?code=" + code + "&state=" + expectedState, "ignored.example"));
    EXPECT_EQ(response.status, 200);
    const auto outcome = signIn.outcome();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, code);
}

TEST(OAuthCallbackListener, AnErrorAloneMeansTheUserDeclined) {
    pendingSignIn signIn;
    ASSERT_TRUE(signIn.listening());
    const rawResponse response = callback("error=access_denied&error_description=no+thanks&state=" + expectedState);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, returnToCLI);
    expectListenerHeaders(response);

    const auto outcome = signIn.outcome();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(), "Browser sign-in was declined.");
    EXPECT_EQ(cli::exitCode(outcome.error()), 3);
    EXPECT_NE(outcome.error().find<cli::commandError>(), nullptr);
}

TEST(OAuthCallbackListener, OnlyTheFirstValidCallbackCounts) {
    // Sent from the open action, before the sign-in starts waiting: both are answered
    // by the listener although nobody has taken the first result yet.
    rawResponse first;
    rawResponse second;
    pendingSignIn signIn([&] {
        first = callback("code=first&state=" + expectedState);
        second = callback("code=second&state=" + expectedState);
    });
    ASSERT_TRUE(signIn.listening() || signIn.outcomeReady());
    const auto outcome = signIn.outcome();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, "first");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.body, "This sign-in is already complete.\n");
    expectListenerHeaders(second);
}

// Holds the callback port like another sign-in would.
class portHolder {
public:
    portHolder() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(callbackPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Earlier tests leave connections in TIME_WAIT; a listening socket still holds the port.
        const int reuse = 1;
        bound_ = fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) == 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 4) == 0;
    }
    portHolder(const portHolder&) = delete;
    portHolder& operator=(const portHolder&) = delete;
    ~portHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(OAuthCallbackListener, ABusyPortFailsAtOnceWithoutOpeningTheBrowser) {
    const portHolder other;
    ASSERT_TRUE(other.bound());
    bool opened = false;
    const auto outcome =
        cli::waitForOAuthCode(support::backgroundContext(), cli::oauthRedirect, expectedState, [&] { opened = true; });
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(),
              "Browser sign-in could not open its local callback port. Close another Brevanta sign-in and try again.");
    EXPECT_EQ(cli::exitCode(outcome.error()), 6);
    EXPECT_FALSE(opened);
}

TEST(OAuthCallbackListener, AMalformedRedirectFailsBeforeListening) {
    const portHolder other;  // listening would fail with the port message instead
    ASSERT_TRUE(other.bound());
    bool opened = false;
    const auto outcome = cli::waitForOAuthCode(support::backgroundContext(), "http://127.0.0.1:18447/oauth/other", expectedState,
                                               [&] { opened = true; });
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(), "Invalid browser sign-in callback.");
    EXPECT_FALSE(opened);
}

TEST(OAuthCallbackListener, TheDeadlineEndsTheWaitWithItsOwnError) {
    const support::cancelScope timed = support::withTimeout(support::backgroundContext(), 300ms);
    bool opened = false;
    const auto outcome = cli::waitForOAuthCode(timed.ctx(), cli::oauthRedirect, expectedState, [&] { opened = true; });
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(opened);
    EXPECT_TRUE(outcome.error().contains(support::deadlineExceeded()));
    EXPECT_EQ(outcome.error().message(), "context deadline exceeded");
    EXPECT_EQ(cli::exitCode(outcome.error()), 6);
}

TEST(OAuthCallbackListener, AnInterruptEndsTheWaitAsACancellation) {
    // The interrupt cancels the process context; the sign-in's own context derives from it.
    const support::cancelScope process = support::withCancel(support::backgroundContext());
    pendingSignIn signIn({}, process.ctx());
    ASSERT_TRUE(signIn.listening());
    process.cancel();
    const auto outcome = signIn.outcome();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(), "context canceled");
    EXPECT_EQ(cli::exitCode(outcome.error()), 130);
}

TEST(OAuthCallbackListener, TheListenerIsGoneOnceTheWaitEnds) {
    {
        pendingSignIn signIn;
        ASSERT_TRUE(signIn.listening());
        signIn.cancel();
        EXPECT_FALSE(signIn.outcome().has_value());
    }
    EXPECT_THROW(rawConnection{callbackPort}, std::runtime_error);
    const portHolder next;
    EXPECT_TRUE(next.bound());
}

TEST(OAuthCallbackListener, ASlowClientIsCutOffWithoutHoldingUpOtherCallbacks) {
    pendingSignIn signIn;
    ASSERT_TRUE(signIn.listening());

    const auto started = std::chrono::steady_clock::now();
    rawConnection slow(callbackPort);
    ASSERT_TRUE(slow.send("GET /oauth/callback?state=" + expectedState));
    // It keeps trickling bytes of its header, which must not extend its time.
    std::atomic<bool> stopTrickle{false};
    std::jthread trickle([&] {
        while (!stopTrickle && slow.send("x")) std::this_thread::sleep_for(250ms);
    });

    std::this_thread::sleep_for(500ms);
    const rawResponse other = callback("state=nope&code=abc");
    EXPECT_EQ(other.status, 400);
    EXPECT_FALSE(slow.closedByPeer());

    const auto rest = slow.readUntilClosed(10s);
    const auto cutAfter = std::chrono::steady_clock::now() - started;
    stopTrickle = true;
    ASSERT_TRUE(rest.has_value()) << "the slow client was never cut off";
    EXPECT_EQ(*rest, "");  // no answer, just closed
    EXPECT_GE(cutAfter, 2500ms);
    EXPECT_LT(cutAfter, 6s);

    EXPECT_FALSE(signIn.outcomeReady());
    EXPECT_EQ(callback("state=" + expectedState + "&code=late").status, 200);
    const auto outcome = signIn.outcome();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, "late");
}

TEST(OAuthCallbackListener, AnIdleConnectionDoesNotHoldUpTheEnd) {
    pendingSignIn signIn;
    ASSERT_TRUE(signIn.listening());
    rawConnection idle(callbackPort);
    std::this_thread::sleep_for(100ms);  // accepted by now

    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(callback("state=" + expectedState + "&code=quick").status, 200);
    const auto outcome = signIn.outcome();
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    // Idle connections are closed at once rather than after the shutdown's grace second.
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(idle.readUntilClosed(1s).has_value());
}

TEST(OAuthCallbackListener, IdleConnectionsCannotCrowdOutTheCallback) {
    pendingSignIn signIn;
    ASSERT_TRUE(signIn.listening());
    // More idle connections than the listener serves at once (16): each one beyond
    // them drops the oldest, and callbacks still get through.
    std::vector<std::unique_ptr<rawConnection>> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<rawConnection>(callbackPort));
    EXPECT_EQ(callback("state=another-sign-in&code=x").status, 400);
    EXPECT_FALSE(signIn.outcomeReady());
    // Well before their 3-second header time-out, the five oldest made room.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(idle[i]->readUntilClosed(2s).has_value()) << "connection " << i;
    EXPECT_FALSE(idle[5]->closedByPeer());

    EXPECT_EQ(callback("state=" + expectedState + "&code=through").status, 200);
    const auto outcome = signIn.outcome();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, "through");
}

TEST(OAuthCallbackListener, HostileRequestsAreRefusedAndTheSignInStillCompletes) {
    pendingSignIn signIn;
    ASSERT_TRUE(signIn.listening());
    const std::string good = "state=" + expectedState + "&code=hostile";
    const std::string goodHost = "Host: " + std::string(loopbackAuthority) + "\r\n";
    const struct {
        const char* name;
        std::string bytes;
        int status;
    } cases[] = {
        {"the right Host twice", "GET " + callbackTarget(good) + " HTTP/1.1\r\n" + goodHost + goodHost + "\r\n", 400},
        {"the right Host, then another",
         "GET " + callbackTarget(good) + " HTTP/1.1\r\n" + goodHost + "Host: evil.example\r\n\r\n", 400},
        {"another Host, then the right one",
         "GET " + callbackTarget(good) + " HTTP/1.1\r\nHost: evil.example\r\n" + goodHost + "\r\n", 400},
        {"user information before the host",
         request("GET", "http://user@127.0.0.1:18447/oauth/callback?" + good, loopbackAuthority), 404},
        {"user and password before the host",
         request("GET", "http://user:pw@127.0.0.1:18447/oauth/callback?" + good, loopbackAuthority), 404},
        {"the callback address as user information",
         request("GET", "http://127.0.0.1:18447@evil.example/oauth/callback?" + good, loopbackAuthority), 404},
        {"an absolute target for another host", request("GET", "http://evil.example/oauth/callback?" + good, loopbackAuthority),
         404},
        {"an https target on the plain listener",
         request("GET", "https://127.0.0.1:18447/oauth/callback?" + good, loopbackAuthority), 404},
        {"an encoded slash", request("GET", "/oauth%2Fcallback?" + good, loopbackAuthority), 404},
        {"an encoded slash in lower case", request("GET", "/oauth%2fcallback?" + good, loopbackAuthority), 404},
        {"an encoded backslash", request("GET", "/oauth%5Ccallback?" + good, loopbackAuthority), 404},
        {"an encoded trailing slash", request("GET", "/oauth/callback%2F?" + good, loopbackAuthority), 404},
        {"encoded dots", request("GET", "/oauth/x/%2E%2E/callback?" + good, loopbackAuthority), 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roundTrip(callbackPort, c.bytes).status, c.status);
    }
    EXPECT_FALSE(signIn.outcomeReady());

    // An escaped unreserved character is the same path.
    const rawResponse response =
        roundTrip(callbackPort, request("GET", "/oauth/callbac%6B?state=" + expectedState + "&code=through", loopbackAuthority));
    EXPECT_EQ(response.status, 200);
    const auto outcome = signIn.outcome();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, "through");
}

TEST(OAuthCallbackListener, OnlyTheFirstOfPipelinedCallbacksIsAnswered) {
    pendingSignIn signIn;
    ASSERT_TRUE(signIn.listening());
    const auto keepAlive = [](const std::string& query) {
        return "GET " + callbackTarget(query) + " HTTP/1.1\r\nHost: " + std::string(loopbackAuthority) + "\r\n\r\n";
    };
    // A wrong callback carrying a right one behind it: the right one is never read.
    rawConnection client(callbackPort);
    ASSERT_TRUE(client.send(keepAlive("state=nope&code=x") + keepAlive("state=" + expectedState + "&code=smuggled")));
    const auto received = client.readUntilClosed();
    ASSERT_TRUE(received.has_value());
    const rawResponse response = testing::parseResponse(*received);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, mismatch);  // one answer and nothing after it
    EXPECT_FALSE(signIn.outcomeReady());

    EXPECT_EQ(callback("state=" + expectedState + "&code=proper").status, 200);
    const auto outcome = signIn.outcome();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, "proper");
}

TEST(OAuthCallbackListener, HundredsOfIdleConnectionsDoNotKeepTheCallbackOut) {
    pendingSignIn signIn;
    ASSERT_TRUE(signIn.listening());
    std::vector<std::unique_ptr<rawConnection>> idle;
    for (int i = 0; i < 400; ++i) idle.push_back(std::make_unique<rawConnection>(callbackPort));
    EXPECT_EQ(callback("state=" + expectedState + "&code=crowded").status, 200);
    const auto outcome = signIn.outcome();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, "crowded");
    // With the sign-in over, none of them is left open.
    for (std::size_t i = 0; i < idle.size(); ++i) {
        EXPECT_EQ(idle[i]->readUntilClosed(5s), std::optional<std::string>("")) << "connection " << i;
    }
}

}  // namespace
}  // namespace brevanta
