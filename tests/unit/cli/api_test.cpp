/*
 * Checks the parts of an API GET: query encoding, path and credential rules, the https
 * requirement, and the text of diagnostics, delivery errors and debug lines. Most tests call small
 * functions and compare exact results. Two drive get() itself without needing a working server:
 * one takes the HTTP client away and tells from the error message how far a request got, the other
 * listens on plain HTTP and checks that nothing connects.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "cli/api/api.hpp"
#include "harness/plain_listener.hpp"
#include "harness/test_app.hpp"

namespace brevanta::cli {
namespace {

using namespace std::chrono_literals;
using testing::testApp;

TEST(Query, EncodingSortsNamesAndFormEncodesEachPair) {
    struct encodingCase {
        queryParameters query;
        std::string encoded;
    };
    // Names are sorted, but the values of one name keep their order, as b=2&b=1 shows. A name
    // without values yields nothing, while an empty value yields "a=". A space becomes +, and
    // other bytes outside the unreserved set are percent-encoded one by one, so é gives %C3%A9.
    const std::vector<encodingCase> cases = {
        {{}, ""},
        {{{"sport", {"football"}}, {"limit", {"10"}}, {"bookmakers", {"4,12"}}}, "bookmakers=4%2C12&limit=10&sport=football"},
        {{{"cursor", {"a b+c/d=e&f"}}}, "cursor=a+b%2Bc%2Fd%3De%26f"},
        {{{"fixture", {"Az09-_.~"}}}, "fixture=Az09-_.~"},
        {{{"x", {"é"}}}, "x=%C3%A9"},
        {{{"x", {"'\"%\n"}}}, "x=%27%22%25%0A"},
        {{{"b", {"2", "1"}}, {"a", {"3"}}}, "a=3&b=2&b=1"},
        {{{"empty", {}}, {"a", {""}}}, "a="},
        {{{"a b", {"v"}}}, "a+b=v"},
        // Byte order: upper case before lower case, and bytes above 0x7F last.
        {{{"b", {"1"}}, {"B", {"2"}}, {"\xc3\xa9", {"3"}}}, "B=2&b=1&%C3%A9=3"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeQuery(c.query), c.encoded);
}

TEST(Query, MediaTypeIgnoresParametersCaseAndBlanks) {
    // The result is lower case, without parameters or surrounding blanks, so it can be compared
    // with a plain string.
    EXPECT_EQ(mediaType("application/json"), "application/json");
    EXPECT_EQ(mediaType("Application/JSON; charset=utf-8"), "application/json");
    EXPECT_EQ(mediaType("  application/problem+json ;x=y"), "application/problem+json");
    EXPECT_EQ(mediaType(""), "");
}

TEST(Pipeline, AllowListAndCredentialRuleRefuseBeforeSending) {
    testApp t;  // no HTTP client: a request that got past the checks would fail differently
    t.a.http = nullptr;
    const requestCredential none;
    const requestCredential key{.key = "bk_test_key"};
    const requestCredential token{.browser = {.AccessToken = "aaa.bbb.ccc", .Workspace = ""}};
    // Not empty, yet refused as a key because of the space.
    const requestCredential malformed{.key = "has space"};
    struct ruleCase {
        std::string path;
        requestCredential credential;
        bool refused;
    };
    // The whole path must match, so an extra segment or a query string in it is refused. The two
    // public paths pass without a credential and are refused with one; the other allowed paths
    // need a well-formed key or token.
    const std::vector<ruleCase> cases = {
        {"/v1/ws", key, true},
        {"/v1/odds/extra", key, true},
        {"/v1/odds?x=1", key, true},
        {"", key, true},
        {"/catalogue/v1", key, true},
        {"/catalogue/v1", token, true},
        {"/v1/auth/cli", key, true},
        {"/catalogue/v1", none, false},
        {"/v1/auth/cli", none, false},
        {"/v1/odds", none, true},
        {"/v1/odds", malformed, true},
        {"/v1/account", none, true},
        {"/v1/odds", key, false},
        {"/v1/fixtures", token, false},
        {"/v1/account/data-access", key, false},
    };
    for (const auto& c : cases) {
        const auto response = get(t.a, support::backgroundContext(), c.path, {}, c.credential);
        ASSERT_FALSE(response.has_value()) << c.path;
        const std::string message = response.error().message();
        if (c.refused) {
            EXPECT_EQ(message, "invalid API request configuration") << c.path;
        } else {
            // This message means that the path and credential rules let the request through and
            // the absent client stopped it.
            EXPECT_EQ(message, "could not construct API request") << c.path;
        }
    }
    EXPECT_TRUE(allowedPath("/v1/account/usage"));
    EXPECT_TRUE(publicPath("/catalogue/v1"));
    EXPECT_FALSE(publicPath("/v1/odds"));
    EXPECT_TRUE(deliveryPath("/v1/odds"));
    EXPECT_TRUE(deliveryPath("/v1/fixtures"));
    EXPECT_FALSE(deliveryPath("/v1/account"));
}

TEST(Pipeline, AnOriginOverPlainHttpIsNeverSentAnything) {
    const testing::plainListener plain;
    testApp t;
    // Bounds the wait should a request go out after all and get no answer.
    t.a.timeout = 2s;
    const requestCredential none;
    const requestCredential key{.key = "bk_test_key"};
    const requestCredential token{.browser = {.AccessToken = "aaa.bbb.ccc", .Workspace = ""}};
    struct originCase {
        std::string origin;
        std::string path;
        // Held by reference, so the credentials above must outlive the cases.
        const requestCredential& credential;
    };
    const std::string port = std::to_string(plain.port());
    // The origin with an upper-case scheme must be refused just like the lower-case one.
    const std::vector<originCase> cases = {
        {plain.origin(), "/v1/odds", key},
        {plain.origin(), "/v1/account", token},
        {"HTTP://127.0.0.1:" + port, "/v1/fixtures", key},
        // Public reads carry no credential, and go over TLS all the same.
        {plain.origin(), "/catalogue/v1", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin + c.path);
        t.a.origin = c.origin;
        const auto response = get(t.a, support::backgroundContext(), c.path, {}, c.credential);
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().message(), "API origin must use https: credentials are never sent over plain http");
    }
    // Checked after the loop, so it covers each case. The error message alone wouldn't show that
    // no connection was opened.
    EXPECT_FALSE(plain.connected());
}

TEST(Pipeline, CleanDiagnosticRedactsEverySecretOccurrenceThenMakesTextSafe) {
    EXPECT_EQ(cleanDiagnostic("id-KEY-KEY-end", "KEY"), "id-[redacted]-[redacted]-end");
    // The escape character becomes a space, and the blanks and the newline at the ends are
    // trimmed. An empty secret redacts nothing.
    EXPECT_EQ(cleanDiagnostic("  a\x1b[31mb\n ", ""), "a [31mb");
    EXPECT_EQ(cleanDiagnostic("KEY", "KEY"), "[redacted]");
    // Redaction comes first, so a secret split by an unsafe character is still found.
    EXPECT_EQ(cleanDiagnostic("K\nEY", "K\nEY"), "[redacted]");
    EXPECT_EQ(cleanDiagnostic("no secret here", "KEY"), "no secret here");
}

TEST(Pipeline, DeliveryErrorAddsSuffixAndRequestID) {
    EXPECT_EQ(deliveryError("API returned an invalid JSON response", false, ""), "API returned an invalid JSON response");
    // The delivery suffix depends on the flag, and the request ID follows when it isn't empty.
    // Each part is joined with a full stop and a space.
    EXPECT_EQ(deliveryError("Broken", true, ""),
              "Broken. Delivery may be recorded by the API. Check account usage before retrying");
    EXPECT_EQ(deliveryError("Broken", true, "req-1"),
              "Broken. Delivery may be recorded by the API. Check account usage before retrying. Request ID req-1");
    EXPECT_EQ(deliveryError("Broken", false, "req-1"), "Broken. Request ID req-1");
    // The message's own full stop is dropped before the suffix is joined, so the stop isn't
    // doubled.
    EXPECT_EQ(deliveryError("The sport did not match.", true, ""),
              "The sport did not match. Delivery may be recorded by the API. Check account usage before retrying");
}

TEST(Pipeline, DebugLineNamesPathStatusElapsedAndRequest) {
    testApp t;
    const auto start = support::steadyClock::now();
    net::httpHeaders headers;
    headers.set("X-Request-ID", "req-KEY-9");

    debugResponse(t.a, "/v1/odds", 200, &headers, start, start + 1204ms, "KEY");
    EXPECT_EQ(t.err->text(), "") << "nothing without --debug";

    t.a.debug = true;
    debugResponse(t.a, "/v1/odds", 200, &headers, start, start + 1204ms, "KEY");
    debugResponse(t.a, "/v1/account", 0, nullptr, start, start + 850ms + 400us, "KEY");
    // 62003 ms plus 600 µs is 62.0036 s, which rounds to 62.004 and prints as 1m2.004s; the 850.4
    // ms above rounds down to 850ms. With an empty secret, KEY stays in the request ID.
    debugResponse(t.a, "/v1/fixtures", 404, &headers, start, start + 62003ms + 600us, "");
    net::httpHeaders blank;
    // Nothing is left of this header once it is cleaned, so it prints as unavailable, like the
    // null headers of the /v1/account call.
    blank.set("X-Request-ID", " \x1b ");
    debugResponse(t.a, "/catalogue/v1", 500, &blank, start, start, "");
    EXPECT_EQ(t.err->text(),
              "GET /v1/odds status 200 elapsed 1.204s request req-[redacted]-9\n"
              "GET /v1/account status 0 elapsed 850ms request unavailable\n"
              "GET /v1/fixtures status 404 elapsed 1m2.004s request req-KEY-9\n"
              "GET /catalogue/v1 status 500 elapsed 0s request unavailable\n");
}

}  // namespace
}  // namespace brevanta::cli
