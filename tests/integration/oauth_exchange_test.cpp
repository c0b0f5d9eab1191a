// The exchange of an authorization code at a real local TLS issuer: what is sent,
// which answers are accepted, and the failures the sign-in reports.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/api/error_output.hpp"
#include "cli/auth/oauth.hpp"
#include "harness/issued_token.hpp"
#include "harness/plain_listener.hpp"
#include "harness/test_app.hpp"
#include "harness/test_server.hpp"
#include "net/http_client.hpp"

namespace brevanta::cli {
namespace {

using namespace std::chrono_literals;
using sandbox::responseEnding;
using sandbox::serverResponse;
using testing::issuedToken;
using testing::jsonAnswer;
using testing::testApp;
using testing::testServer;
using testing::textAnswer;
using testing::tokenBody;

constexpr std::string_view rejected =
    "The sign-in issuer did not return a valid CLI access token. Start a fresh browser sign-in.";
constexpr std::string_view notCompleted = "Could not complete token exchange. Start a fresh browser sign-in.";

class OAuthExchangeTest : public ::testing::Test {
protected:
    OAuthExchangeTest() {
        app.a.http = server.client();
        app.a.timeout = 5s;
        config.Issuer = server.origin();
        config.ClientID = "brevanta-cli";
        config.Resource = "https://api.example.test/v1";
        config.Redirect = std::string(oauthRedirect);
    }

    support::result<oauthToken> exchange(const support::contextRef& ctx = support::backgroundContext()) {
        return exchangeOAuthCode(app.a, ctx, "the code/+=", "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", config);
    }

    testServer server;
    testApp app;
    oauthConfig config;
};

TEST_F(OAuthExchangeTest, PostsTheFormAndReturnsTheCheckedToken) {
    server.answer("/oauth/token", jsonAnswer(200, tokenBody()));
    const auto result = exchange();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->accessToken, issuedToken);
    EXPECT_EQ(result->tokenType, "Bearer");
    EXPECT_EQ(result->expiresIn, 3600);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/oauth/token");
    EXPECT_EQ(sent.headers.get("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.headers.get("Accept"), "application/json");
    EXPECT_EQ(sent.body,
              "client_id=brevanta-cli&code=the+code%2F%2B%3D&code_verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"
              "&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A18447%2Foauth%2Fcallback"
              "&resource=https%3A%2F%2Fapi.example.test%2Fv1");
}

TEST_F(OAuthExchangeTest, ABodyOfExactly65536BytesIsStillRead) {
    std::string body = tokenBody();
    body.append(65536 - body.size(), ' ');
    server.answer("/oauth/token", jsonAnswer(200, body));
    const auto result = exchange();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->accessToken, issuedToken);
}

struct rejectedAnswer {
    const char* name;
    serverResponse answer;
};

serverResponse cutShort() {
    serverResponse r = jsonAnswer(200, tokenBody());
    r.ending = responseEnding::closeInBody;
    r.bodyBytesBeforeEnding = 10;
    return r;
}

serverResponse redirectElsewhere() {
    serverResponse r = textAnswer(302, "");
    r.headers.set("Location", "https://elsewhere.example.test/oauth/token");
    return r;
}

TEST_F(OAuthExchangeTest, EveryUnacceptableAnswerGetsTheSameMessage) {
    std::string oversized = tokenBody();
    oversized.append(65537 - oversized.size(), ' ');
    const std::vector<rejectedAnswer> cases = {
        {"400 with an OAuth error", jsonAnswer(400, R"({"error":"invalid_grant","error_description":"secret detail"})")},
        {"500 carrying a token", jsonAnswer(500, tokenBody())},
        {"redirect", redirectElsewhere()},
        {"65537 bytes", jsonAnswer(200, oversized)},
        {"not JSON", textAnswer(200, "access_token=abc&secret detail")},
        {"JSON with trailing text", jsonAnswer(200, tokenBody() + " x")},
        {"expires_in 0", jsonAnswer(200, tokenBody("bearer", 0))},
        {"expires_in 86401", jsonAnswer(200, tokenBody("bearer", 86401))},
        {"not a bearer token", jsonAnswer(200, tokenBody("mac"))},
        {"body cut short", cutShort()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.queue("/oauth/token", c.answer);
        const auto result = exchange();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), rejected);
        EXPECT_EQ(exitCode(result.error()), 6);
    }
    EXPECT_EQ(server.requestCount(), cases.size());
}

TEST_F(OAuthExchangeTest, ATimeOutIsACompletionFailure) {
    serverResponse slow = jsonAnswer(200, tokenBody());
    slow.headerDelay = 2s;
    server.answer("/oauth/token", slow);
    app.a.timeout = 200ms;
    const auto result = exchange();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), notCompleted);
    EXPECT_TRUE(result.error().contains(support::deadlineExceeded()));
    EXPECT_EQ(exitCode(result.error()), 6);
}

TEST_F(OAuthExchangeTest, AnInterruptKeepsItsExitCode) {
    serverResponse slow = jsonAnswer(200, tokenBody());
    slow.headerDelay = 2s;
    server.answer("/oauth/token", slow);
    const support::cancelScope process = support::withCancel(support::backgroundContext());
    std::jthread interrupt([&] {
        server.waitForRequests(1, 5s);
        process.cancel();
    });
    const auto result = exchange(process.ctx());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), notCompleted);
    EXPECT_EQ(exitCode(result.error()), 130);
}

TEST_F(OAuthExchangeTest, AnIssuerThatCannotBeReachedIsACompletionFailure) {
    server.stop();
    const auto result = exchange();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), notCompleted);
    EXPECT_EQ(exitCode(result.error()), 6);
}

TEST_F(OAuthExchangeTest, ARequestThatCannotBeBuiltIsNeverSent) {
    for (const std::string issuer : {"auth.example.test", "https://", "https://auth example.test", "file:///etc"}) {
        SCOPED_TRACE(issuer);
        config.Issuer = issuer;
        const auto result = exchange();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "Could not create token exchange request.");
    }
    EXPECT_EQ(server.requestCount(), 0U);
}

TEST_F(OAuthExchangeTest, AnIssuerOverPlainHttpIsNeverSentTheCode) {
    const testing::plainListener plain;
    app.a.http = net::newHTTPClient();
    app.a.timeout = 2s;
    for (const std::string& issuer : {plain.origin(), "HTTP://127.0.0.1:" + std::to_string(plain.port())}) {
        SCOPED_TRACE(issuer);
        config.Issuer = issuer;
        const auto result = exchange();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(),
                  "Sign-in issuer must use https: the authorization code is never sent over plain http.");
        EXPECT_EQ(exitCode(result.error()), 6);
    }
    EXPECT_FALSE(plain.connected());
}

}  // namespace
}  // namespace brevanta::cli
