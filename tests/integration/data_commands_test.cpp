// `brevanta fixtures list` and `brevanta odds get` run through `run` against a real
// local TLS server: the request sent, the checks of the answer, every output format,
// problem blocks and exit codes.
#include <gtest/gtest.h>

#include <thread>

#include "cli/api/api.hpp"
#include "cli/auth/credentials.hpp"
#include "harness/memory_credentials.hpp"
#include "harness/test_app.hpp"
#include "harness/test_server.hpp"
#include "support/text.hpp"

namespace brevanta::cli {
namespace {

using namespace std::chrono_literals;
using sandbox::responseEnding;
using sandbox::serverResponse;
using testing::jsonAnswer;
using testing::runResult;
using testing::testServer;

// The same key is saved in the store, expected in the request header and searched for in error
// output, so the redaction checks depend on the server echoing exactly this text. It is pasted
// into JSON unescaped, so it must not contain quotes or backslashes.
constexpr std::string_view apiKey = "bk_test_4f9aZ";
// Starts with the period that closes the sentence before it and has no final one of its own,
// because what follows varies: a line break, ". Request ID ..." or ": context canceled".
constexpr std::string_view suffix = ". Delivery may be recorded by the API. Check account usage before retrying";

// A test app that reads from the server with a saved API key.
struct connectedApp {
    // Declared before the app because members are destroyed in reverse order: the app, which holds
    // a client obtained from this server, goes first.
    testServer server;
    testing::testApp t;
    // Shared with the app, so a test can add or delete a key after construction and the next run
    // sees the change.
    std::shared_ptr<testing::memoryCredentials> store = std::make_shared<testing::memoryCredentials>();

    // Points the app at the server through its client and origin. The key is saved under the
    // origin followed by "/" and the profile name, and "default" is the profile used when a run
    // passes no --profile. A test that runs under another profile has to save a key for it first.
    connectedApp() {
        t.a.http = server.client();
        t.a.origin = server.origin();
        t.a.credentials = store;
        store->put(keyService, server.origin() + "/default", apiKey);
    }

    // The default context is not cancelled from outside. Interrupt tests pass the context of a
    // cancel scope they hold, and cancel it from a second thread while this call blocks.
    runResult run(const std::vector<std::string>& arguments, const support::contextRef& ctx = support::backgroundContext()) {
        return t.run(arguments, ctx);
    }
};

// The rows are comma-separated objects without the surrounding brackets, while missing and meta
// are complete JSON values. With no rows the result is {"data":[],"missing":[],"meta":{}}, a valid
// empty page.
std::string page(const std::string& rows, const std::string& missing = "[]", const std::string& meta = "{}") {
    return R"({"data":[)" + rows + R"(],"missing":)" + missing + R"(,"meta":)" + meta + "}";
}

// Both arguments are taken by value, so the header values can be moved out and the caller's
// response stays as it was. Setting a name that is already there replaces its value, which is how
// a JSON answer is turned into a problem document.
serverResponse withHeaders(serverResponse response, std::vector<std::pair<std::string, std::string>> headers) {
    for (auto& [name, value] : headers) response.headers.set(name, std::move(value));
    return response;
}

// The extra text goes in just before the closing brace, so it must begin with a comma. It may
// repeat a member to override it, since the last value counts. The expected ages place the app's
// clock at 18:30:00: confirmed at 18:29:48 gives 12s, and fresh until 18:31:00 leaves the quote
// active. The selection is inserted unescaped and also forms the selection ID, so "Home" gives
// "s-Home".
std::string quote(const std::string& selection, const std::string& extra = "") {
    return R"({"bookmaker_id":"4","sport":"football","fixture_id":"f1","fixture_ref":"fx:4:f1","market_id":"m-ah",)"
           R"("market_name":"Asian Handicap","line":"-1.5","line_unit":"goals","selection_id":"s-)" +
           selection + R"(","selection_name":")" + selection +
           R"(","unit":"decimal_odds","value":"1.95","state":"active","fresh_until":"2025-03-07T18:31:00Z",)"
           R"("evidence":{"mode":"live_confirmed","confirmed_at":"2025-03-07T18:29:48Z"})" +
           extra + "}";
}

// Has the identity members that the row check wants, among them fixture_ref. The sport can be
// changed to build a page that mixes sports.
std::string fixture(const std::string& id, const std::string& sport = "football") {
    return R"({"id":")" + id + R"(","fixture_ref":"ref-)" + id + R"(","bookmaker_id":"4","sport":")" + sport +
           R"(","starts_at":"2025-03-08T15:00:00Z","participants":[{"name":"Arsenal","role":"home"},{"name":"Chelsea","role":"away"}]})";
}

// The lines of a text, without their line breaks.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // A line counts once its line break is found, so text after the last break is dropped: "a\nb"
    // gives just "a". Tests that count lines therefore also depend on the output ending with a
    // line break.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

TEST(DataCommands, RequestCarriesQueryHeadersAndKey) {
    connectedApp app;
    app.server.answer("/v1/fixtures", jsonAnswer(200, page("")));
    const auto r = app.run({"fixtures", "list", "--sport", "football", "--limit", "10", "--bookmaker", "pinnacle", "--bookmaker",
                            "12", "--cursor", "c 1/2"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto requests = app.server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    // The bookmaker given by name is sent as its ID 4 and joined with 12 into one parameter, the
    // comma escaped as %2C. The parameters are in alphabetical order, not in the order of the
    // options, and the cursor "c 1/2" becomes "c+1%2F2".
    EXPECT_EQ(requests[0].target, "/v1/fixtures?bookmakers=4%2C12&cursor=c+1%2F2&limit=10&sport=football");
    EXPECT_EQ(requests[0].headers.get("Accept"), "application/json, application/problem+json");
    EXPECT_EQ(requests[0].headers.get("User-Agent"), "brevanta-cli/0.1.0");
    EXPECT_EQ(requests[0].headers.get("X-API-Key"), apiKey);
    // A saved API key travels in its own header, so no Authorization header may go out beside it.
    EXPECT_FALSE(requests[0].headers.contains("Authorization"));
}

TEST(DataCommands, JSONOutputIsTheCompactedBodyAndNothingElse) {
    connectedApp app;
    const std::string body = "{ \"data\" : [ " + quote("Home") +
                             " ],\n \"missing\": [],\n \"meta\": {\"next_cursor\": \"c2\"},"
                             " \"note\": \"a <b> & c  \\u00e9\" }\n";
    app.server.answer("/v1/odds", withHeaders(jsonAnswer(200, body), {{"X-Brevanta-Credit-Cost", "3"}}));
    const auto r = app.run({"-o", "json", "odds", "get", "--fixture", "fx:4:f1"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Compacting removes the body's own final line break, and the command adds one back.
    EXPECT_EQ(r.out, *support::json::compact(body) + "\n");
    EXPECT_NE(r.out.find("a <b> & c  \\u00e9"), std::string::npos);
    EXPECT_EQ(r.err, "") << "no notes, footer or next page in JSON";
}

TEST(DataCommands, BodyOfExactlyTheLimitIsAcceptedAndOneByteMoreIsNot) {
    connectedApp app;
    std::string exact = R"({"data":[],"missing":[],"meta":{},"pad":")";
    // Two bytes are kept back for the closing quote and brace. The opening text is 41 bytes, so
    // 8388608 - 41 - 2 = 8388565 bytes of padding bring the body exactly to the limit.
    exact.append(successBodyLimit - exact.size() - 2, 'p');
    exact += "\"}";
    ASSERT_EQ(exact.size(), 8388608U);
    app.server.queue("/v1/odds", jsonAnswer(200, exact));
    auto r = app.run({"-o", "tsv", "odds", "get", "--all-accessible"});
    EXPECT_EQ(r.code, 0) << r.err;
    // A page without rows still prints the TSV header line, which shows that the body was accepted
    // and decoded.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "Book ID\tFixture ID\tMarket\tSelection\tSide\tPrice\tAge\tState\tAfter fees\tAvailable");

    std::string over = exact;
    // The extra byte goes inside the padding string, before the final quote and brace, so the JSON
    // stays valid and the size is the sole reason for refusal.
    over.insert(over.size() - 2, 1, 'p');
    app.server.queue("/v1/odds", withHeaders(jsonAnswer(200, over), {{"X-Request-ID", "req-big"}}));
    r = app.run({"-o", "json", "odds", "get", "--all-accessible"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    // The headers came in before the body was given up, so the request ID can still be named.
    EXPECT_EQ(r.err, "API response was incomplete or exceeded the size limit" + std::string(suffix) + ". Request ID req-big\n");
}

TEST(DataCommands, OnlyApplicationJSONWithValidJSONIsAccepted) {
    struct typeCase {
        std::optional<std::string> contentType;
        std::string body;
        bool accepted;
    };
    const std::string good = page("");
    // The media type is compared without regard to case and may carry parameters or a space before
    // the semicolon. The next three rows have a good body under a wrong or absent type. The last
    // three have the right type, but text after the document, no body at all, or a byte that is
    // not valid UTF-8.
    const std::vector<typeCase> cases = {
        {"application/json", good, true},
        {"application/json; charset=utf-8", good, true},
        {"Application/JSON ; charset=UTF-8", good, true},
        {"text/json", good, false},
        {"application/problem+json", good, false},
        {std::nullopt, good, false},
        {"application/json", R"({"data":[],"missing":[],"meta":{}} trailing)", false},
        {"application/json", "", false},
        {"application/json", "{\"data\":[\"\xff\"]}", false},
    };
    for (const auto& c : cases) {
        connectedApp app;
        serverResponse response;
        response.body = c.body;
        // An absent value leaves the header unset, which differs from sending an empty one.
        if (c.contentType) response.headers.set("Content-Type", *c.contentType);
        response.headers.set("X-Request-ID", "req-7");
        app.server.answer("/v1/fixtures", response);
        const auto r = app.run({"-o", "json", "fixtures", "list"});
        // Adds the type and body of the current case to a failure message, since the loop runs the
        // same checks for nine cases.
        SCOPED_TRACE(c.contentType.value_or("(none)") + " " + c.body);
        if (c.accepted) {
            EXPECT_EQ(r.code, 0) << r.err;
        } else {
            EXPECT_EQ(r.code, 6);
            EXPECT_EQ(r.err, "API returned an invalid JSON response" + std::string(suffix) + ". Request ID req-7\n");
        }
    }
}

TEST(DataCommands, AccountReadsCarryNoDeliverySuffix) {
    connectedApp app;
    app.server.answer("/v1/account", withHeaders(jsonAnswer(200, "not json"), {{"X-Request-ID", "req-a"}}));
    app.t.a.timeout = 25s;  // set by the command line otherwise
    // Calls the API layer directly, without a command line, so the credential is built by hand
    // instead of being looked up in the store.
    const requestCredential key{.key = std::string(apiKey)};
    const auto response = get(app.t.a, support::backgroundContext(), "/v1/account", {}, key);
    ASSERT_FALSE(response.has_value());
    // The same fault on a data path carries the delivery notice after the first sentence. For the
    // account path the message goes straight on to the request ID.
    EXPECT_EQ(response.error().message(), "API returned an invalid JSON response. Request ID req-a");
}

TEST(DataCommands, RedirectIsNotFollowedButKeptAsAProblem) {
    connectedApp app;
    serverResponse moved;
    moved.status = 302;
    moved.headers.set("Location", app.server.url("/v1/elsewhere"));
    app.server.answer("/v1/odds", moved);
    const auto r = app.run({"-o", "table", "odds", "get", "--all-accessible"});
    EXPECT_EQ(r.code, 5);
    // The answer has no problem document, so the code is made from the status, "http_302", and the
    // text is the standard reason phrase.
    EXPECT_EQ(r.err, "HTTP 302 http_302 — Found\n");
    // A single request proves that the Location target was not fetched.
    EXPECT_EQ(app.server.requestCount(), 1U);
}

TEST(DataCommands, DeadlineIsAFailureAndInterruptIsACancellation) {
    connectedApp app;
    serverResponse slow = jsonAnswer(200, page(""));
    // Three seconds is longer than the one-second timeout of the first run, and in the second run
    // it leaves time to cancel before any header arrives.
    slow.headerDelay = 3s;
    app.server.answer("/v1/odds", slow);
    const auto started = std::chrono::steady_clock::now();
    auto r = app.run({"--timeout", "1s", "odds", "get", "--all-accessible"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err, "API request failed or timed out" + std::string(suffix) + "\n");
    // The upper bound lies below the server's delay of 3s, so the run must have ended by its own
    // deadline and not because the answer came in.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2900ms);

    const support::cancelScope interrupt = support::withCancel(support::backgroundContext());
    // The count covers the whole life of the server: request 1 belongs to the run that timed out,
    // so 2 means that the second run's request has arrived. The thread is declared after the app
    // and the cancel scope it refers to, and is therefore joined before they are destroyed.
    std::jthread presser([&] {
        if (app.server.waitForRequests(2, 5s)) interrupt.cancel();
    });
    r = app.run({"odds", "get", "--all-accessible"}, interrupt.ctx());
    // 130 is the shell convention for a program ended by an interrupt, 128 plus signal number 2.
    EXPECT_EQ(r.code, 130);
    // No headers had arrived, so there is no request ID to report, unlike an interrupt during the
    // body.
    EXPECT_EQ(r.err, "API request interrupted" + std::string(suffix) + ": context canceled\n");
}

TEST(DataCommands, InterruptWhileTheBodyArrivesNamesTheRequest) {
    connectedApp app;
    serverResponse stalled = withHeaders(jsonAnswer(200, page("")), {{"X-Request-ID", "req-stall"}});
    // The headers go out, then the body stops after 100 of its 4096 bytes. The run can't finish by
    // itself in that state, so the cancellation is what ends it.
    stalled.generatedBodySize = 4096;
    stalled.ending = responseEnding::stallInBody;
    stalled.bodyBytesBeforeEnding = 100;
    app.server.answer("/v1/fixtures", stalled);
    const support::cancelScope interrupt = support::withCancel(support::backgroundContext());
    std::jthread presser([&] {
        if (app.server.waitForRequests(1, 5s)) {
            // The server has seen the request at this point, but the client may not have read the
            // headers yet. The pause gives it time to, as the expected message needs the request
            // ID from them.
            std::this_thread::sleep_for(300ms);
            interrupt.cancel();
        }
    });
    const auto r = app.run({"fixtures", "list"}, interrupt.ctx());
    EXPECT_EQ(r.code, 130);
    EXPECT_EQ(r.err, "API request interrupted" + std::string(suffix) + ". Request ID req-stall: context canceled\n");
}

TEST(DataCommands, EchoedKeyIsRedactedInErrorsAndDebugLines) {
    connectedApp app;
    // Puts the key in the middle of the ID to show that just the key is replaced and the text
    // around it stays: the result is "req-[redacted]-1".
    const std::string echoed = "req-" + std::string(apiKey) + "-1";
    app.server.answer("/v1/odds", withHeaders(jsonAnswer(200, "{"), {{"X-Request-ID", echoed}}));
    const auto r = app.run({"--debug", "odds", "get", "--all-accessible"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err.find(apiKey), std::string::npos) << r.err;
    const auto written = lines(r.err);
    // One debug line and one error line. The ID appears in both, so both have to be redacted.
    ASSERT_EQ(written.size(), 2U) << r.err;
    EXPECT_TRUE(written[0].starts_with("GET /v1/odds status 200 elapsed ")) << written[0];
    EXPECT_TRUE(written[0].ends_with(" request req-[redacted]-1")) << written[0];
    EXPECT_EQ(written[1], "API returned an invalid JSON response" + std::string(suffix) + ". Request ID req-[redacted]-1");

    // Here the key comes back in two places, the problem's detail and the request ID header. The
    // Content-Type given here replaces the one set by the JSON answer, so the body is read as a
    // problem. It has no code, which gives "http_403".
    app.server.answer("/v1/odds", withHeaders(jsonAnswer(403, R"({"detail":"key )" + std::string(apiKey) + R"( revoked"})"),
                                              {{"Content-Type", "application/problem+json"}, {"X-Request-ID", echoed}}));
    const auto denied = app.run({"-o", "table", "odds", "get", "--all-accessible"});
    EXPECT_EQ(denied.code, 3);
    EXPECT_EQ(denied.err, "HTTP 403 http_403 — key [redacted] revoked\nRequest ID req-[redacted]-1\n");
}

TEST(DataCommands, DebugLinesForSuccessAndForAFailedConnection) {
    connectedApp app;
    app.server.answer("/v1/fixtures", withHeaders(jsonAnswer(200, page("")), {{"X-Request-ID", "req-ok"}}));
    auto r = app.run({"--debug", "-o", "json", "fixtures", "list", "--sport", "tennis"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("GET /v1/fixtures status 200 elapsed ")) << r.err;
    // The elapsed time varies from run to run, so the checks cover the text before and after it
    // and accept either unit.
    EXPECT_TRUE(r.err.ends_with("ms request req-ok\n") || r.err.ends_with("s request req-ok\n")) << r.err;
    EXPECT_EQ(r.err.find("sport"), std::string::npos) << "the path is logged without its query";

    // With the server stopped the next run gets no response at all, which the debug line shows as
    // status 0 and request "unavailable".
    app.server.stop();
    r = app.run({"--debug", "-o", "json", "fixtures", "list"});
    EXPECT_EQ(r.code, 6);
    const std::string failed = "API request failed or timed out" + std::string(suffix) + "\n";
    ASSERT_TRUE(r.err.ends_with(failed)) << r.err;
    // Cuts the known error line off the end to leave the debug line. The assertion before it
    // guarantees that the text ends that way, so the subtraction can't wrap around.
    const std::string debug = r.err.substr(0, r.err.size() - failed.size());
    EXPECT_TRUE(debug.starts_with("GET /v1/fixtures status 0 elapsed ")) << debug;
    EXPECT_TRUE(debug.ends_with(" request unavailable\n")) << debug;
}

TEST(DataCommands, TSVPrintsRecordsAndSendsTheFooterToStandardError) {
    connectedApp app;
    // The same gap twice: the heading counts both entries, "(2)", but the line for it is printed
    // once.
    const std::string missing =
        R"([{"bookmaker_id":"7","sport":"football","reason":"not_entitled"},{"bookmaker_id":"7","sport":"football","reason":"not_entitled"}])";
    app.server.answer(
        "/v1/odds",
        withHeaders(jsonAnswer(200, page(quote("Home") + "," + quote("Away"), missing, R"({"next_cursor":"it's next"})")),
                    {{"X-Brevanta-Credit-Cost", "2"},
                     {"X-Brevanta-Usage-State", "ok"},
                     {"X-Brevanta-Rate-Remaining", "58"},
                     {"X-Brevanta-Rate-Limit", "60"}}));
    const auto r = app.run({"--profile", "work", "-o", "tsv", "odds", "get", "--all-accessible", "--bookmaker", "pinnacle",
                            "--bookmaker", "12", "--limit", "2"});
    // Saves the key under the profile's own name. The refusal above and the success below differ
    // in this step alone, so a key saved for "default" does not serve "work".
    app.store->put(keyService, app.server.origin() + "/work", apiKey);
    const auto again = app.run({"--profile", "work", "-o", "tsv", "odds", "get", "--all-accessible", "--bookmaker", "pinnacle",
                                "--bookmaker", "12", "--limit", "2"});
    EXPECT_EQ(r.code, 3) << "profile work has no saved key yet";
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out,
              "Book ID\tFixture ID\tMarket\tSelection\tSide\tPrice\tAge\tState\tAfter fees\tAvailable\n"
              "4\tf1\tAsian Handicap · -1.5 goals\tHome\t\t1.95 dec\t12s\tactive\t\t\n"
              "4\tf1\tAsian Handicap · -1.5 goals\tAway\t\t1.95 dec\t12s\tactive\t\t\n");
    // The footer goes to standard error so that standard output holds nothing but records. The
    // next-page command repeats the profile, the limit and the bookmakers, the named one as its ID
    // 4, but not the output format. Values are quoted for the shell: the quote in "it's next"
    // closes the string, is escaped, and opens it again.
    EXPECT_EQ(again.err,
              "Missing coverage (2)\n"
              "7 / football — not_entitled\n"
              "Response credit cost 2 · ok\n"
              "Minute requests remaining 58/60\n"
              "Next page — brevanta odds get --all-accessible --profile 'work' --limit '2' --bookmaker '4' --bookmaker "
              "'12' --cursor 'it'\\''s next'\n");
}

TEST(DataCommands, WideTSVAddsTheWideColumns) {
    connectedApp app;
    // The source ID has 21 digits, more than a 64-bit integer can hold, and must be printed digit
    // for digit. The minimum order size sits two levels down in "original" and fills the "Min
    // contracts" column.
    app.server.answer(
        "/v1/odds",
        jsonAnswer(200,
                   page(quote("Home", R"(,"source_id":123456789012345678901,"original":{"terms":{"min_order_size":"5"}})"))));
    const auto r = app.run({"-o", "tsv", "--wide", "odds", "get", "--fixture", "fx:4:f1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Book ID\tFixture ID\tMarket\tSelection\tSide\tPrice\tAge\tState\tAfter fees\tAvailable\tSource ID\t"
              "Market ID\tSelection ID\tFixture ref\tSport\tPeriod\tPhase\tLine\tFee rate\tFee model\tMin contracts\t"
              "Confirmed (UTC)\tReceived (UTC)\tExpires (UTC)\tEvidence\n"
              "4\tf1\tAsian Handicap · -1.5 goals\tHome\t\t1.95 dec\t12s\tactive\t\t\t123456789012345678901\tm-ah\t"
              "s-Home\tfx:4:f1\tfootball\t\t\t-1.5 goals\t\t\t5\t2025-03-07T18:29:48Z\t\t2025-03-07T18:31:00Z\t"
              "live_confirmed\n");
}

TEST(DataCommands, TimesOfEveryFourDigitYearAreReadAndAged) {
    connectedApp app;
    // A repeated member counts with its last value: these override the quote's times.
    const std::string rows =
        quote(
            "Forever",
            R"(,"fresh_until":"9999-12-31T23:59:59Z","evidence":{"mode":"live_confirmed","confirmed_at":"1700-01-01T00:00:00Z"})") +
        "," +
        quote(
            "Later",
            R"(,"fresh_until":"2300-01-01T00:00:00Z","evidence":{"mode":"live_received","received_at":"2025-03-07T18:29:00.1234567891Z"})") +
        "," +
        quote(
            "Ancient",
            R"(,"fresh_until":"1600-01-01T00:00:00+01:00","evidence":{"mode":"live_confirmed","confirmed_at":"0000-01-01T00:00:00Z"})");
    app.server.answer("/v1/odds", jsonAnswer(200, page(rows)));
    const auto r = app.run({"-o", "tsv", "--wide", "odds", "get", "--fixture", "fx:4:f1"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto got = lines(r.out);
    // The header line and three rows.
    ASSERT_EQ(got.size(), 4U) << r.out;
    // From 1700 to the clock's 2025-03-07T18:30:00Z are 118769 days and 18.5 hours, so 118769 * 24
    // + 18 = 2850474 hours and 30 minutes. That is about 325 years, more than the 292 or so that a
    // signed 64-bit count of nanoseconds can hold.
    EXPECT_EQ(got[1],
              "4\tf1\tAsian Handicap · -1.5 goals\tForever\t\t1.95 dec\t2850474h30m0s\tactive\t\t\t\tm-ah\ts-Forever\tfx:4:f1\t"
              "football\t\t\t-1.5 goals\t\t\t\t1700-01-01T00:00:00Z\t\t9999-12-31T23:59:59Z\tlive_confirmed");
    // This evidence object replaces the whole earlier one, so the confirmed column is empty and
    // the age runs from the receipt time. 59.87 seconds are cut to 59s, not rounded up, and the
    // tenth digit of the fraction is dropped.
    EXPECT_EQ(got[2],
              "4\tf1\tAsian Handicap · -1.5 goals\tLater\t\t1.95 dec\t59s\tactive\t\t\t\tm-ah\ts-Later\tfx:4:f1\t"
              "football\t\t\t-1.5 goals\t\t\t\t\t2025-03-07T18:29:00.123456789Z\t2300-01-01T00:00:00Z\tlive_received");
    // The expiry is converted to UTC, so midnight at +01:00 on 1 January 1600 becomes 23:00 on the
    // last day of 1599. The quote is long past it: the state turns from "active" to "expired" and
    // the price is left blank.
    EXPECT_EQ(got[3],
              "4\tf1\tAsian Handicap · -1.5 goals\tAncient\t\t\t17752386h30m0s\texpired\t\t\t\tm-ah\ts-Ancient\tfx:4:f1\t"
              "football\t\t\t-1.5 goals\t\t\t\t0000-01-01T00:00:00Z\t\t1599-12-31T23:00:00Z\tlive_confirmed");
}

TEST(DataCommands, OddsTableFitsTheWidth) {
    connectedApp app;
    app.server.answer("/v1/odds",
                      jsonAnswer(200, page(quote("Home") + "," + quote("Manchester United"), "[]", R"({"next_cursor":"c2"})")));

    // 87 cells wide once the empty optional columns are gone.
    app.t.a.width = 200;
    auto r = app.run({"-o", "table", "odds", "get", "--fixture", "fx:4:f1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Current odds\n\n"
              "╭─────────┬─────────────────────────────┬───────────────────┬──────────┬─────┬────────╮\n"
              "│ Book ID │ Market                      │ Selection         │    Price │ Age │ State  │\n"
              "├─────────┼─────────────────────────────┼───────────────────┼──────────┼─────┼────────┤\n"
              "│ 4       │ Asian Handicap · -1.5 goals │ Home              │ 1.95 dec │ 12s │ active │\n"
              "│ 4       │ Asian Handicap · -1.5 goals │ Manchester United │ 1.95 dec │ 12s │ active │\n"
              "╰─────────┴─────────────────────────────┴───────────────────┴──────────┴─────┴────────╯\n"
              "\n"
              "Quote age uses the original confirmation or receipt time.\n"
              "Next page — brevanta odds get --fixture 'fx:4:f1' --cursor 'c2'\n");
    // Measured in terminal cells, not bytes, because the box characters take three bytes each in
    // UTF-8 but one cell on screen.
    for (const auto& line : lines(r.out)) EXPECT_LE(support::displayWidth(line), 200);

    // The table needs 87 cells, so at 80 it gives way to one block of labelled lines per quote.
    // The --ascii option leaves the dot in the market name and the dash in the footer as they are.
    app.t.a.width = 80;
    r = app.run({"-o", "table", "--ascii", "odds", "get", "--fixture", "fx:4:f1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Current odds\n\n"
              "Book ID  4\nMarket  Asian Handicap · -1.5 goals\nSelection  Home\nPrice  1.95 dec\nAge  12s\nState  active\n"
              "\n"
              "Book ID  4\nMarket  Asian Handicap · -1.5 goals\nSelection  Manchester United\nPrice  1.95 dec\nAge  12s\n"
              "State  active\n"
              "\n"
              "Quote age uses the original confirmation or receipt time.\n"
              "Next page — brevanta odds get --fixture 'fx:4:f1' --cursor 'c2'\n");
    for (const auto& line : lines(r.out)) EXPECT_LE(support::displayWidth(line), 80);
}

TEST(DataCommands, FixturesTableListsReferencesUnderIt) {
    connectedApp app;
    app.server.answer("/v1/fixtures", jsonAnswer(200, page(fixture("f1") + "," + fixture("f2"))));
    app.t.a.width = 120;
    const auto r = app.run({"-o", "table", "fixtures", "list"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The number in the first column links a row to its reference below the table. Both fixtures
    // look the same in the table, so that number is what tells them apart.
    EXPECT_EQ(r.out,
              "Current fixtures\n\n"
              "╭───┬────────────────────┬──────────────────────┬──────────────╮\n"
              "│ # │ Fixture            │ Kickoff (UTC)        │ Bookmaker ID │\n"
              "├───┼────────────────────┼──────────────────────┼──────────────┤\n"
              "│ 1 │ Arsenal vs Chelsea │ 2025-03-08T15:00:00Z │ 4            │\n"
              "│ 2 │ Arsenal vs Chelsea │ 2025-03-08T15:00:00Z │ 4            │\n"
              "╰───┴────────────────────┴──────────────────────┴──────────────╯\n"
              "\n"
              "Fixture references\n"
              "1  ref-f1\n"
              "2  ref-f2\n");
}

TEST(DataCommands, ProblemBlocksAndExitCodes) {
    struct problemCase {
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string err;
        int code;
    };
    // The exit code follows the HTTP status: 401 and 403 give 3, 402 and 429 give 4, 400 gives 2,
    // and 404, 409 and 500 give 5. Advice and header lines come after the request ID. Advice
    // appears for 401, 402 and 409, but not for 403, although it shares its exit code with 401.
    const std::vector<problemCase> cases = {
        {401, {}, "HTTP 401 bad_key — The key was refused\nRequest ID req-p\nCheck the key or run brevanta auth login.\n", 3},
        {403, {}, "HTTP 403 bad_key — The key was refused\nRequest ID req-p\n", 3},
        {402,
         {{"X-Brevanta-Credits-Reset", "2025-04-01T00:00:00Z"}},
         "HTTP 402 bad_key — The key was refused\nRequest ID req-p\nRun brevanta account usage to check the current "
         "allocation.\nResets at 2025-04-01T00:00:00Z\n",
         4},
        {429,
         {{"Retry-After", "30"}, {"X-Brevanta-Rate-Reset", "2025-03-07T18:31:00Z"}},
         "HTTP 429 bad_key — The key was refused\nRequest ID req-p\nRetry-After 30\nResets at 2025-03-07T18:31:00Z\n",
         4},
        {404, {}, "HTTP 404 bad_key — The key was refused\nRequest ID req-p\n", 5},
        {409,
         {},
         "HTTP 409 bad_key — The key was refused\nRequest ID req-p\nStart a fresh request without the cursor if appropriate.\n",
         5},
        {500, {}, "HTTP 500 bad_key — The key was refused\nRequest ID req-p\n", 5},
        {400, {}, "HTTP 400 bad_key — The key was refused\nRequest ID req-p\n", 2},
    };
    for (const auto& c : cases) {
        connectedApp app;
        // The body is the same in each case, so differences in the result come from the status and
        // the headers. With no X-Request-ID header, the request ID is taken from the body.
        serverResponse answer = jsonAnswer(c.status, R"({"code":"bad_key","detail":"The key was refused","request_id":"req-p"})");
        answer.headers.set("Content-Type", "application/problem+json");
        for (const auto& [name, value] : c.headers) answer.headers.set(name, value);
        app.server.answer("/v1/fixtures", answer);
        // A cursor is sent because the advice expected for 409 speaks of leaving it out.
        const auto r = app.run({"-o", "tsv", "fixtures", "list", "--cursor", "c9"});
        EXPECT_EQ(r.code, c.code) << c.status;
        EXPECT_EQ(r.err, c.err) << c.status;
        EXPECT_EQ(r.out, "") << c.status;
    }
}

TEST(DataCommands, ProblemInJSONIsOneDocumentOnStandardError) {
    connectedApp app;
    serverResponse answer =
        jsonAnswer(429, R"({"code":"rate_limited","detail":"Slow <down> & wait","status":200,"title":"Busy"})");
    answer.headers.set("Content-Type", "application/problem+json");
    answer.headers.set("Retry-After", "30");
    answer.headers.set("X-Request-ID", "req-r");
    app.server.answer("/v1/odds", answer);
    const auto r = app.run({"-o", "json", "odds", "get", "--all-accessible"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, R"({"status":429,"code":"rate_limited","title":"Busy","detail":"Slow \u003cdown\u003e \u0026 wait",)"
                     R"("request_id":"req-r","retry_after":"30"})"
                     "\n");
}

TEST(DataCommands, FixturesOfAnotherSportFailEvenInJSON) {
    connectedApp app;
    // One tennis fixture beside a matching one is enough to refuse the whole page, with nothing
    // written to standard output.
    app.server.answer("/v1/fixtures", withHeaders(jsonAnswer(200, page(fixture("f1") + "," + fixture("f2", "tennis"))),
                                                  {{"X-Request-ID", "req-s"}}));
    auto r = app.run({"-o", "json", "fixtures", "list", "--sport", "football"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The fixture response did not match the requested sport" + std::string(suffix) + ". Request ID req-s\n");

    // Uses the answer set above once more, so the missing --sport option is the one thing that
    // changed.
    r = app.run({"-o", "json", "fixtures", "list"});
    EXPECT_EQ(r.code, 0) << "without --sport any sport is fine: " << r.err;
}

TEST(DataCommands, RowsWithoutIdentityFailEvenInJSON) {
    connectedApp app;
    // This row has an ID, a bookmaker and a sport but no fixture_ref. JSON output passes the body
    // through, yet the rows are still checked before anything is printed.
    app.server.answer("/v1/fixtures", jsonAnswer(200, page(R"({"id":"f1","bookmaker_id":"4","sport":"football"})")));
    auto r = app.run({"-o", "json", "fixtures", "list"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "fixture row is missing its source identity" + std::string(suffix) + "\n");

    // The first row is complete and the second has nothing but a bookmaker, so one incomplete row
    // fails the page.
    app.server.answer("/v1/odds", jsonAnswer(200, page(quote("Home") + R"(,{"bookmaker_id":"4"})")));
    r = app.run({"-o", "json", "odds", "get", "--all-accessible"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err, "odds row is missing its source identity or state" + std::string(suffix) + "\n");

    // A page that doesn't decode is reported as invalid even after a row without identity.
    app.server.answer("/v1/odds", jsonAnswer(200, page(R"({"bookmaker_id":"4"},)" + quote("Home", R"(,"value":1.95)"))));
    r = app.run({"-o", "table", "odds", "get", "--all-accessible"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "the API returned an invalid page" + std::string(suffix) + "\n");

    // An empty list of rows doesn't excuse the rest of the page: a null "meta" is refused where {}
    // is accepted.
    app.server.answer("/v1/odds", jsonAnswer(200, R"({"data":[],"missing":[],"meta":null})"));
    r = app.run({"-o", "json", "odds", "get", "--all-accessible"});
    EXPECT_EQ(r.err, "the API returned an invalid page" + std::string(suffix) + "\n");
}

// Pages of thousands of quotes are read in parts side by side: the rows keep their
// order and the checks give what reading in one go would.
TEST(DataCommands, LargeOddsPagesKeepTheirOrderAndChecks) {
    constexpr int count = 6000;
    // The arguments are the indexes of the row to blank the state of and the row to give a numeric
    // price; -1 matches no row and leaves the page intact. Even rows get a side and odd ones
    // don't, so a row that ends up in the wrong place shows in two columns.
    const auto quotes = [](int withoutState, int mistyped) {
        std::string rows;
        for (int i = 0; i < count; ++i) {
            if (i > 0) rows += ',';
            std::string row = quote(std::string("s").append(std::to_string(i)), i % 2 == 0 ? R"(,"side":"back")" : "");
            // The lengths 16 and 14 are those of the replaced texts, "state":"active" and
            // "value":"1.95" with their quotes. If quote() changes its wording, find() fails and
            // replace() throws, so the lengths and texts have to change together with it.
            if (i == withoutState) row.replace(row.find(R"("state":"active")"), 16, R"("state":"")");
            if (i == mistyped) row.replace(row.find(R"("value":"1.95")"), 14, R"("value":1.95)");
            rows += row;
        }
        return page(rows);
    };
    connectedApp app;
    app.server.answer("/v1/odds", jsonAnswer(200, quotes(-1, -1)));
    auto r = app.run({"-o", "tsv", "odds", "get", "--all-accessible"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto written = lines(r.out);
    ASSERT_EQ(written.size(), static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        const std::string side = i % 2 == 0 ? "back" : "";
        // Row i is at index i + 1 because of the header line. An assertion is used so that a shift
        // in the order stops at the first wrong row instead of reporting thousands.
        ASSERT_EQ(written[static_cast<std::size_t>(i) + 1],
                  "4\tf1\tAsian Handicap · -1.5 goals\ts" + std::to_string(i) + "\t" + side + "\t1.95 dec\t12s\tactive\t\t")
            << i;
    }

    // The faulty row lies late in the page, after 5000 good ones, and still nothing may reach
    // standard output.
    app.server.answer("/v1/odds", jsonAnswer(200, quotes(5000, -1)));
    r = app.run({"-o", "tsv", "odds", "get", "--all-accessible"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "odds row is missing its source identity or state" + std::string(suffix) + "\n");

    // Row 100 has no state and row 5900 doesn't decode. The later fault must win although the
    // earlier one may be found first, as it would when reading from start to end.
    app.server.answer("/v1/odds", jsonAnswer(200, quotes(100, 5900)));
    for (const std::string format : {"tsv", "json"}) {
        r = app.run({"-o", format, "odds", "get", "--all-accessible"});
        EXPECT_EQ(r.code, 6);
        EXPECT_EQ(r.err, "the API returned an invalid page" + std::string(suffix) + "\n") << format;
    }
}

// A page of declared length is read while it arrives; a compressed one only once it
// is in. Both read the same, whatever the page holds.
TEST(DataCommands, OddsPagesReadWhileArrivingReadAsAfterwards) {
    std::string rows;
    for (int i = 0; i < 1000; ++i) {
        if (i > 0) rows += ',';
        rows += quote(std::string("s").append(std::to_string(i)), R"(,"side":"lay")");
    }
    connectedApp app;
    // Runs the same page twice, first as it is and then compressed, and requires the same exit
    // code, output and errors. It returns the plain result, so that the caller checks the expected
    // content once for both ways.
    const auto both = [&app](const std::string& body, const std::string& format) {
        app.server.answer("/v1/odds", jsonAnswer(200, body));
        const auto plain = app.run({"-o", format, "odds", "get", "--all-accessible"});
        auto compressed = jsonAnswer(200, body);
        compressed.gzip = true;
        app.server.answer("/v1/odds", compressed);
        const auto afterwards = app.run({"-o", format, "odds", "get", "--all-accessible"});
        EXPECT_EQ(plain.code, afterwards.code) << format;
        EXPECT_EQ(plain.out, afterwards.out) << format;
        EXPECT_EQ(plain.err, afterwards.err) << format;
        return plain;
    };

    for (const std::string format : {"json", "tsv", "table"}) {
        const auto r = both(page(rows), format);
        ASSERT_EQ(r.code, 0) << r.err;
        // The last row is looked for, so a page cut short on the way would be noticed.
        EXPECT_NE(r.out.find("s999"), std::string::npos) << format;
    }

    // Short pages are read once they are in: an unknown member makes these long
    // enough to be read while they arrive.
    const auto arriving = [](std::string body) {
        // Inserted before the final brace, so the body must end with it and have at least one
        // member before it. The filler alone is arrivingFrom bytes long, which makes the page
        // longer than that whatever its rows are.
        body.insert(body.size() - 1, R"(,"filler":")" + std::string(arrivingFrom, 'x') + "\"");
        return body;
    };
    // When "data" repeats, the last one is the page's; only the first went out early.
    const std::string twice = arriving(R"({"data":[)" + quote("early") + R"(],"missing":[],"data":[)" + quote("late") + "," +
                                       quote("later") + R"(],"meta":{}})");
    auto r = both(twice, "tsv");
    ASSERT_EQ(r.code, 0) << r.err;
    // The header line plus "late" and "later"; a row from the first "data" would make it four.
    EXPECT_EQ(lines(r.out).size(), 3U);
    EXPECT_EQ(r.out.find("early"), std::string::npos);
    EXPECT_NE(r.out.find("later"), std::string::npos);
    // A name that matches only without regard to case is the page's data too.
    r = both(arriving(R"({"DATA":[)" + quote("upper") + R"(],"missing":[],"meta":{}})"), "tsv");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("upper"), std::string::npos);

    // Quotes handed out early count for nothing when the page turns out not to be JSON.
    r = both(page(rows) + " x", "json");
    // A thousand good quotes come before the stray "x", and still none of them may be printed.
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "API returned an invalid JSON response" + std::string(suffix) + "\n");
    // The incomplete row is the 1001st, after the good ones, and brings the same error as on a
    // short page.
    r = both(R"({"data":[)" + rows + R"(,{"bookmaker_id":"4"}],"missing":[],"meta":{}})", "table");
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err, "odds row is missing its source identity or state" + std::string(suffix) + "\n");
}

TEST(DataCommands, EmptyPagesPrintTheEmptyText) {
    connectedApp app;
    app.server.answer("/v1/odds", jsonAnswer(200, page("")));
    const auto r = app.run({"-o", "table", "odds", "get", "--all-accessible"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The empty text takes the place of the table, and the note about quote age is left out too.
    EXPECT_EQ(r.out, "Current odds\n\nNo current odds returned for this scope.\n");
}

TEST(DataCommands, NoSavedCredentialStopsBeforeTheRequest) {
    connectedApp app;
    (void)app.store->Delete(support::backgroundContext(), keyService, app.server.origin() + "/default");
    // The fixture saved a key for the default profile and it has just been deleted, so the lookup
    // finds nothing.
    const auto r = app.run({"fixtures", "list"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "sign in with brevanta auth browser, or connect an API key with brevanta auth login\n");
    // The exit code alone would not show this, because a 401 or 403 from the server gives 3 as
    // well.
    EXPECT_EQ(app.server.requestCount(), 0U);
}

}  // namespace
}  // namespace brevanta::cli
