/*
 * Runs the account commands in full against a local test server and checks exit code, stdout and
 * stderr. A test typically registers an answer for a path, runs a command line through the
 * fixture's app `t`, and then reads the result and sometimes the requests the server recorded. A
 * registered answer keeps serving its path until another one replaces it, so one test can run a
 * command several times. Exit codes seen here are 0 for success, 2 for wrong arguments, 3 for a
 * credential error, 4 for exhausted credits and 6 for an answer that can't be used.
 */
#include "cli/commands/account.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace brevanta::cli {
namespace {

using ::testing::HasSubstr;
using testing::recordPage;
using testing::serviceTest;

class AccountCommands : public serviceTest {
protected:
    // Runs before each test of this fixture, so the commands find a key in the store without
    // signing in. The same value is expected back in the X-API-Key header.
    AccountCommands() { saveKey("brv_saved_key"); }
};

// The second source has 21 digits, more than 64 bits hold, so a parser that turned IDs into
// integers or doubles could not give it back unchanged. `unknown_member` is there to be absent
// from the TSV rows and present in the JSON output.
constexpr std::string_view entitlements =
    R"({"namespaces":["odds"],"sources":[17,900000000000000000001],"sports":[1],"families":["match_result"],)"
    R"("features":["odds","websocket"],"max_page_size":50,"public_distribution":false,)"
    R"("current_plan_pairs":[{"book":"4","sports":["football","tennis"]}],"unknown_member":{"x":[1,2]}})";

TEST_F(AccountCommands, EntitlementsTsvAndJson) {
    server.answer("/v1/account/entitlements", testing::jsonAnswer(200, recordPage(entitlements)));
    auto r = t.run({"account", "entitlements", "-o", "tsv"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Lists are joined with a comma and a space, and the plan pair becomes a row of its own, named
    // after its book.
    EXPECT_EQ(r.out,
              "Field\tValue\n"
              "Features\todds, websocket\n"
              "Namespaces\todds\n"
              "Sources\t17, 900000000000000000001\n"
              "Sports (canonical IDs)\t1\n"
              "Market families\tmatch_result\n"
              "Max page size\t50\n"
              "Public distribution\tfalse\n"
              "Current bookmaker 4\tfootball, tennis\n");
    EXPECT_EQ(r.err, "");

    // The body as received, members the program doesn't know included.
    server.answer("/v1/account/entitlements", testing::jsonAnswer(200, "{ \"data\" : [ " + std::string(entitlements) +
                                                                           " ] , \"missing\" : [ ] , \"meta\" : { } }"));
    r = t.run({"account", "entitlements", "-o", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The answer was sent with spaces between its tokens. The output has none, but member order
    // and the long source ID are as sent, followed by one line break.
    EXPECT_EQ(r.out, recordPage(entitlements) + "\n");
    // The last request is the JSON run's; the TSV run left one before it.
    const auto request = server.requests().back();
    EXPECT_EQ(request.target, "/v1/account/entitlements");
    EXPECT_EQ(request.headers.get("X-API-Key"), "brv_saved_key");
}

// The answer has no `rate_limit` member, which is shown as an unavailable window and is no error.
// The reset time is converted to UTC: midnight on 1 April at +02:00 becomes 22:00 on 31 March.
TEST_F(AccountCommands, UsageWithAndWithoutRateWindow) {
    server.answer("/v1/account/usage",
                  testing::jsonAnswer(200, recordPage(R"({"quota":{"status":"ok","limit":10000,"used":2500,"reserved":0,)"
                                                      R"("remaining":7500,"resets_at":"2025-04-01T00:00:00+02:00"}})")));
    auto r = t.run({"account", "usage", "-o", "tsv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Field\tValue\nCredit status\tok\nCredits allocated\t10000\nCredits used\t2500\nCredits reserved\t0\n"
              "Credits remaining\t7500\nCredits reset (UTC)\t2025-03-31T22:00:00Z\nMinute request window\tUnavailable\n");
}

// The second argument of `recordPage` becomes the page's missing list. Its single entry gives the
// count in "Missing coverage (1)" and the line below it.
TEST_F(AccountCommands, CoverageTableWithNotesAndFooter) {
    server.answer(
        "/v1/account/coverage",
        testing::jsonAnswer(200, recordPage(R"({"scope":"Current plan sources","measured_at":"2025-03-07T18:00:00Z","sources":[)"
                                            R"({"namespace":"odds","source":{"id":17,"region":"EU"},"brand":{"name":"Pinnacle"},)"
                                            R"("entitled":true,"state":"live","fresh_slots":12}]})",
                                            R"([{"bookmaker_id":"7","sport":"tennis","reason":"not_entitled"}])")));
    const auto r = t.run({"account", "coverage", "-o", "table"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Workspace coverage"));
    EXPECT_THAT(r.out, HasSubstr("Pinnacle"));
    EXPECT_THAT(r.out, HasSubstr("Current plan sources\n"));
    EXPECT_THAT(r.out, HasSubstr("Measured 2025-03-07T18:00:00Z\n"));
    // Footer lines are made terminal-safe, which trims their indentation.
    EXPECT_THAT(r.out, HasSubstr("Missing coverage (1)\n7 / tennis — not_entitled\n"));
}

// Two kinds of failure are kept apart. A broken page envelope or a member of the wrong JSON type
// ends in "an invalid account page", as with the source "17" sent as text. A page that can be read
// but lacks a needed value, or holds one out of range, gets the command's own message, as with a
// page size of 0 or -5.
TEST_F(AccountCommands, WrongShapeAnswersEndInTheirMessage) {
    struct shapeCase {
        std::string command;
        std::string path;
        std::string body;
        std::string message;
    };
    // An explicit null for `sources` counts as absent, so it gets the coverage report's message
    // and not the page's.
    const std::vector<shapeCase> cases = {
        {"entitlements", "/v1/account/entitlements", recordPage(R"({"max_page_size":0})"),
         "the API returned invalid account entitlements"},
        {"entitlements", "/v1/account/entitlements", recordPage(R"({"features":["odds"]})"),
         "the API returned invalid account entitlements"},
        {"entitlements", "/v1/account/entitlements", recordPage(R"({"max_page_size":-5})"),
         "the API returned invalid account entitlements"},
        {"entitlements", "/v1/account/entitlements", recordPage(R"({"max_page_size":50,"sources":["17"]})"),
         "the API returned an invalid account page"},
        {"usage", "/v1/account/usage", recordPage(R"({"rate_limit":{"limit":60}})"), "the API returned invalid usage counters"},
        {"usage", "/v1/account/usage", recordPage(R"({"quota":{"status":"","limit":1}})"),
         "the API returned invalid usage counters"},
        {"usage", "/v1/account/usage", recordPage(R"({"quota":{"status":"ok","used":"12"}})"),
         "the API returned an invalid account page"},
        {"coverage", "/v1/account/coverage", recordPage(R"({"scope":"plan"})"), "the API returned an invalid coverage report"},
        {"coverage", "/v1/account/coverage", recordPage(R"({"scope":"plan","sources":null})"),
         "the API returned an invalid coverage report"},
        {"coverage", "/v1/account/coverage", recordPage(R"({"sources":[]})"), "the API returned an invalid coverage report"},
        {"coverage", "/v1/account/coverage", R"({"data":[],"missing":[],"meta":{}})", "the API returned an invalid account page"},
        {"coverage", "/v1/account/coverage", R"({"scope":"plan","sources":[]})", "the API returned an invalid account page"},
    };
    for (const auto& c : cases) {
        server.answer(c.path, testing::jsonAnswer(200, c.body));
        // The check must not depend on the output format: JSON output passes a good body through,
        // but a bad one may not reach stdout either. Twelve cases in three formats make 36 runs.
        for (const std::string format : {"table", "json", "tsv"}) {
            const auto r = t.run({"account", c.command, "-o", format});
            EXPECT_EQ(r.code, 6) << c.body << " " << format;
            EXPECT_EQ(r.out, "") << c.body << " " << format;
            // The whole of stderr is compared, so the message stands alone as a plain sentence, in
            // JSON format too.
            EXPECT_EQ(r.err, c.message + "\n") << c.body << " " << format;
        }
    }
}

// Covers three failures with different exit codes: a problem sent by the API, a body that isn't
// JSON, and a stored key that can't be used.
TEST_F(AccountCommands, ProblemsAndCredentialErrorsPassThrough) {
    server.answer("/v1/account/usage", testing::problemAnswer(402, "credits_exhausted", "No credits left"));
    auto r = t.run({"account", "usage", "-o", "table"});
    EXPECT_EQ(r.code, 4);
    EXPECT_THAT(r.err, HasSubstr("Run brevanta account usage to check the current allocation.\n"));

    // A failing account read is no delivery read: no suffix.
    server.answer("/v1/account/usage", testing::textAnswer(200, "not json"));
    r = t.run({"account", "usage"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err, "API returned an invalid JSON response\n");

    // Replaces the key saved by the fixture with one that contains spaces. The message and exit
    // code 3 come from checking the stored key, so no coverage answer is needed here.
    store->put(keyService, user(), "brv bad key");
    r = t.run({"account", "coverage"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "stored API key is invalid. Run brevanta auth login\n");
}

// A group without a subcommand is a request for help, not an error: the text goes to stdout with
// exit code 0.
TEST_F(AccountCommands, GroupAloneShowsItsHelp) {
    const auto r = t.run({"account"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("entitlements"));
    EXPECT_THAT(r.out, HasSubstr("Show credit and request-rate counters"));
    // Showing help must not contact the API, even though a key is saved.
    EXPECT_EQ(server.requestCount(), 0U);

    // Surplus arguments are refused with the usage exit code 2, and the message names the full
    // command.
    const auto extra = t.run({"account", "usage", "now"});
    EXPECT_EQ(extra.code, 2);
    EXPECT_EQ(extra.err, "brevanta account usage takes no positional arguments. See --help\n");
}

}  // namespace
}  // namespace brevanta::cli
