#include <gtest/gtest.h>

#include "cli/api/error_output.hpp"
#include "cli/api/problem.hpp"
#include "harness/test_app.hpp"

namespace brevanta::cli {
namespace {

using testing::testApp;

net::httpHeaders headersOf(std::vector<std::pair<std::string, std::string>> fields) {
    net::httpHeaders headers;
    for (auto& [name, value] : fields) headers.add(name, std::move(value));
    return headers;
}

const net::httpHeaders problemJSON = headersOf({{"Content-Type", "application/problem+json"}});

TEST(ParseProblem, HTMLBodyLeavesStatusDefaults) {
    const problem p = parseProblem(404, headersOf({{"Content-Type", "text/html"}}), "<html>nope</html>", "");
    EXPECT_EQ(p.Status, 404);
    EXPECT_EQ(p.Code, "http_404");
    EXPECT_EQ(p.Detail, "Not Found");
    EXPECT_EQ(p.message(), "HTTP 404 http_404");
    EXPECT_EQ(exitCode(newProblem(p)), 5);
}

TEST(ParseProblem, ReasonPhrasesOfTheRegistry) {
    const std::vector<std::pair<int, std::string>> cases = {
        {302, "Found"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {409, "Conflict"},
        {413, "Content Too Large"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {503, "Service Unavailable"},
        {599, "Unexpected HTTP response"},
        {418, "Unexpected HTTP response"},
        {306, "Unexpected HTTP response"},
    };
    for (const auto& [status, detail] : cases) {
        EXPECT_EQ(parseProblem(status, {}, "", "").Detail, detail) << status;
    }
}

TEST(ParseProblem, DocumentIsDecodedAndStatusComesFromTheAnswer) {
    const std::string body =
        R"({"status":400,"code":"bad_cursor","title":"Bad","detail":"Cursor expired",)"
        R"("request_id":"req-7","invalid_params":[{"name":"cursor","reason":"stale"}],)"
        R"("missing":[{"bookmaker_id":"7","source_id":123456789012345678901,"sport":"tennis","reason":"not_entitled"}],)"
        R"("unknown":{"x":1},"retry_after":"99","resets_at":"soon"})";
    const problem p = parseProblem(500, headersOf({{"content-type", "Application/Problem+JSON; charset=utf-8"}}), body, "");
    EXPECT_EQ(p.Status, 500);
    EXPECT_EQ(p.Code, "bad_cursor");
    EXPECT_EQ(p.Title, "Bad");
    EXPECT_EQ(p.Detail, "Cursor expired");
    EXPECT_EQ(p.RequestID, "req-7");
    ASSERT_EQ(p.InvalidParams.size(), 1U);
    EXPECT_EQ(p.InvalidParams[0].Name, "cursor");
    EXPECT_EQ(p.InvalidParams[0].Reason, "stale");
    ASSERT_EQ(p.Missing.size(), 1U);
    EXPECT_EQ(p.Missing[0].Source, "123456789012345678901");
    // Retry-After always comes from the header; absent, it is empty.
    EXPECT_EQ(p.RetryAfter, "");
    EXPECT_EQ(p.ResetsAt, "soon");
    EXPECT_EQ(exitCode(newProblem(p)), 5);
}

TEST(ParseProblem, BodyIsReadOnlyForProblemMediaTypeAndWithinTheLimit) {
    const std::string doc = R"({"code":"teapot","detail":"Short and stout"})";
    EXPECT_EQ(parseProblem(400, headersOf({{"Content-Type", "application/json"}}), doc, "").Code, "http_400");
    EXPECT_EQ(parseProblem(400, {}, doc, "").Code, "http_400");
    EXPECT_EQ(parseProblem(400, problemJSON, doc, "").Code, "teapot");

    // Padded with white space to exactly the limit, and one byte over it.
    std::string atLimit = doc;
    atLimit.resize(65536, ' ');
    EXPECT_EQ(parseProblem(400, problemJSON, atLimit, "").Code, "teapot");
    std::string over = doc;
    over.resize(65537, ' ');
    const problem cut = parseProblem(400, problemJSON, over, "");
    EXPECT_EQ(cut.Code, "http_400");
    EXPECT_EQ(cut.Detail, "Bad Request");
}

TEST(ParseProblem, AnyDecodingFailureKeepsNothingOfTheBody) {
    const std::vector<std::string> bodies = {
        R"({"code":"partial","status":"400"})",       // wrong type after a good field
        R"({"code":"partial","invalid_params":{}})",  // a list that isn't one
        R"({"code":"partial","detail":"x")",          // truncated
        R"(["code","partial"])",                      // not an object
        "",
    };
    for (const auto& body : bodies) {
        const problem p = parseProblem(503, problemJSON, body, "");
        EXPECT_EQ(p.Code, "http_503") << body;
        EXPECT_EQ(p.Detail, "Service Unavailable") << body;
    }
}

TEST(ParseProblem, ResetTimesAndRetryAfterComeFromHeadersByStatus) {
    const std::string body = R"({"resets_at":"from-body","retry_after":"from-body"})";
    const auto credits = parseProblem(402, problemJSON, body, "");
    EXPECT_EQ(credits.ResetsAt, "") << "402 without X-Brevanta-Credits-Reset";
    EXPECT_EQ(credits.RetryAfter, "");

    auto headers = problemJSON;
    headers.add("X-Brevanta-Credits-Reset", "2025-04-01T00:00:00Z");
    headers.add("X-Brevanta-Rate-Reset", "2025-03-07T18:31:00Z");
    headers.add("Retry-After", " 30 ");
    EXPECT_EQ(parseProblem(402, headers, body, "").ResetsAt, "2025-04-01T00:00:00Z");
    const auto rate = parseProblem(429, headers, body, "");
    EXPECT_EQ(rate.ResetsAt, "2025-03-07T18:31:00Z");
    EXPECT_EQ(rate.RetryAfter, "30");
    EXPECT_EQ(exitCode(newProblem(rate)), 4);

    const auto conflict = parseProblem(409, problemJSON, R"({"resets_at":" later\u001b "})", "");
    EXPECT_EQ(conflict.ResetsAt, "later");
}

TEST(ParseProblem, EveryServiceTextIsCleaned) {
    const std::string key = "bk_live_SECRET";
    const std::string body = R"({"code":"c\u001bx","title":"t bk_live_SECRET","detail":"key bk_live_SECRET\u001b[2Jend",)"
                             R"("request_id":"","invalid_params":[{"name":"n\u202e","reason":"r bk_live_SECRET"}],)"
                             R"("missing":[{"bookmaker_id":"b\n","sport":"s\t","reason":" r ","detail":"d\u2028"}]})";
    auto headers = problemJSON;
    headers.add("X-Request-ID", "id-bk_live_SECRET");
    const problem p = parseProblem(403, headers, body, key);
    EXPECT_EQ(p.Code, "c x");
    EXPECT_EQ(p.Title, "t [redacted]");
    EXPECT_EQ(p.Detail, "key [redacted] [2Jend");
    EXPECT_EQ(p.RequestID, "id-[redacted]") << "the header fills in for an empty body value";
    EXPECT_EQ(p.InvalidParams[0].Name, "n");
    EXPECT_EQ(p.InvalidParams[0].Reason, "r [redacted]");
    EXPECT_EQ(p.Missing[0].Bookmaker, "b");
    EXPECT_EQ(p.Missing[0].Sport, "s");
    EXPECT_EQ(p.Missing[0].Reason, "r");
    EXPECT_EQ(p.Missing[0].Detail, "d");
}

TEST(ParseProblem, BodyRequestIDWinsOverHeader) {
    auto headers = problemJSON;
    headers.add("X-Request-ID", "from-header");
    EXPECT_EQ(parseProblem(500, headers, R"({"request_id":"from-body"})", "").RequestID, "from-body");
    EXPECT_EQ(parseProblem(500, headers, "{}", "").RequestID, "from-header");
}

TEST(ParseProblem, CodeOrDetailCleanedToNothingTakeTheDefaults) {
    const problem p = parseProblem(404, problemJSON, R"({"code":" \u001b ","detail":"\u2028"})", "");
    EXPECT_EQ(p.Code, "http_404");
    EXPECT_EQ(p.Detail, "Not Found");
}

TEST(ProblemExitCodes, ByStatus) {
    const std::vector<std::pair<int, int>> cases = {
        {400, 2}, {414, 2}, {422, 2}, {401, 3}, {403, 3}, {402, 4}, {429, 4}, {302, 5}, {404, 5}, {409, 5}, {500, 5}, {599, 5},
    };
    for (const auto& [status, code] : cases) {
        problem p;
        p.Status = status;
        const support::error err = newProblem(p);
        EXPECT_EQ(exitCode(err), code) << status;
        EXPECT_EQ(exitCode(support::wrap(err, "outer")), code) << status;
    }
}

problem sampleProblem(int status) {
    problem p;
    p.Status = status;
    p.Code = "code_" + std::to_string(status);
    p.Detail = "Something <odd> & so on";
    return p;
}

std::string written(testApp& t, const support::error& err) {
    t.err->clear();
    EXPECT_TRUE(writeError(t.a, err).has_value());
    return t.err->text();
}

TEST(WriteError, ProblemBlocksByStatus) {
    testApp t;
    t.a.resolvedFormat = outputFormat::table;

    problem unauthorized = sampleProblem(401);
    unauthorized.RequestID = "req-1";
    EXPECT_EQ(written(t, newProblem(unauthorized)),
              "HTTP 401 code_401 — Something <odd> & so on\n"
              "Request ID req-1\n"
              "Check the key or run brevanta auth login.\n");

    EXPECT_EQ(written(t, newProblem(sampleProblem(403))), "HTTP 403 code_403 — Something <odd> & so on\n");

    problem credits = sampleProblem(402);
    credits.ResetsAt = "2025-04-01T00:00:00Z";
    EXPECT_EQ(written(t, newProblem(credits)),
              "HTTP 402 code_402 — Something <odd> & so on\n"
              "Run brevanta account usage to check the current allocation.\n"
              "Resets at 2025-04-01T00:00:00Z\n");

    EXPECT_EQ(written(t, newProblem(sampleProblem(409))),
              "HTTP 409 code_409 — Something <odd> & so on\n"
              "Start a fresh request without the cursor if appropriate.\n");

    problem rate = sampleProblem(429);
    rate.RequestID = "req-2";
    rate.RetryAfter = "30";
    rate.ResetsAt = "2025-03-07T18:31:00Z";
    EXPECT_EQ(written(t, newProblem(rate)),
              "HTTP 429 code_429 — Something <odd> & so on\n"
              "Request ID req-2\n"
              "Retry-After 30\n"
              "Resets at 2025-03-07T18:31:00Z\n");
}

TEST(WriteError, ProblemBlockListsParamsAndCoverageAndIgnoresWrappers) {
    testApp t;
    t.a.resolvedFormat = outputFormat::tsv;
    problem p = sampleProblem(422);
    p.InvalidParams = {{"limit", "too large"}, {"sport", "unknown"}};
    p.Missing = {{.Bookmaker = "7", .Sport = "tennis", .Reason = "not_entitled"}, {}, {}};
    EXPECT_EQ(written(t, support::wrap(newProblem(p), "reading odds")),
              "HTTP 422 code_422 — Something <odd> & so on\n"
              "  limit — too large\n"
              "  sport — unknown\n"
              "Missing coverage (3)\n"
              "7 / tennis — not_entitled\n"
              "Request — unavailable\n");
    // Before the format is resolved the block is written too.
    t.a.resolvedFormat = outputFormat::unresolved;
    EXPECT_EQ(written(t, newProblem(sampleProblem(500))), "HTTP 500 code_500 — Something <odd> & so on\n");
}

TEST(WriteError, ProblemInJSONIsOneEscapedDocument) {
    testApp t;
    t.a.resolvedFormat = outputFormat::json;
    problem p = sampleProblem(429);
    p.Title = "Too <many>";
    p.RequestID = "req-2";
    p.RetryAfter = "30";
    p.ResetsAt = "later";
    p.InvalidParams = {{"limit", ""}};
    p.Missing = {{.Bookmaker = "", .Source = "123456789012345678901", .Sport = "", .Reason = "", .Detail = "d"},
                 {.Bookmaker = "7", .Source = "", .Sport = "tennis", .Reason = "gone", .Detail = ""}};
    EXPECT_EQ(written(t, support::wrap(newProblem(p), "outer text not shown")),
              R"({"status":429,"code":"code_429","title":"Too \u003cmany\u003e",)"
              R"("detail":"Something \u003codd\u003e \u0026 so on","request_id":"req-2",)"
              R"("invalid_params":[{"name":"limit","reason":""}],)"
              R"("missing":[{"source_id":123456789012345678901,"reason":"","detail":"d"},)"
              R"({"bookmaker_id":"7","sport":"tennis","reason":"gone"}],)"
              R"("retry_after":"30","resets_at":"later"})"
              "\n");
    problem bare;
    bare.Status = 404;
    EXPECT_EQ(written(t, newProblem(bare)), "{\"status\":404}\n");
}

TEST(WriteError, PlainErrorsAreOneCleanLineInEveryFormat) {
    for (const outputFormat format : {outputFormat::table, outputFormat::json, outputFormat::tsv}) {
        testApp t;
        t.a.resolvedFormat = format;
        EXPECT_EQ(written(t, support::newError("  API\x1b[2J failed\nbadly \t")), "API [2J failed badly\n");
    }
}

TEST(WriteError, InterruptedMessageIsAPlainLineWithExitCode130) {
    testApp t;
    t.a.resolvedFormat = outputFormat::json;
    const support::error err = support::wrap(support::canceled(), "API request interrupted");
    EXPECT_EQ(written(t, err), "API request interrupted: context canceled\n");
    EXPECT_EQ(exitCode(err), 130);
}

TEST(LiveProblem, OneLineForTheConsole) {
    EXPECT_EQ(liveProblem(std::nullopt), "");
    problem p;
    p.Status = 429;
    p.Code = "rate_limited";
    p.Detail = "Slow down";
    p.RetryAfter = "30";
    p.RequestID = "abc";
    EXPECT_EQ(liveProblem(support::wrap(newProblem(p), "ignored")), "rate_limited (429): Slow down Retry-After 30. Request abc.");
    p.RetryAfter.clear();
    p.RequestID.clear();
    EXPECT_EQ(liveProblem(newProblem(p)), "rate_limited (429): Slow down");
    EXPECT_EQ(liveProblem(support::newError(" broken\nline ")), "broken line");
}

}  // namespace
}  // namespace brevanta::cli
