/*
 * Tests of two reads against a scripted server: the current odds of one watched fixture, and the
 * lookup of a fixture by its reference. Each test scripts an answer for a path, runs the read
 * through its test class, then checks the returned value and, in places, the request targets the
 * server recorded. The answer has to be scripted before the read runs, and scripting the same path
 * again replaces it for the next read. Both reads are expected to refuse a whole page when one row
 * does not fit, and to return values that outlive the answer.
 */
#include "live/reads/fixture_odds.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/auth/credentials.hpp"
#include "live_fixture.hpp"
#include "live_pages.hpp"

namespace brevanta::live {
namespace {

using testing::fixtureJSON;
using testing::fixtureMembers;
using testing::jsonAnswer;
using testing::jsonObject;
using testing::liveServiceTest;
using testing::oddsMembers;
using testing::pageJSON;

// ID and Ref hold different texts, so a read that compared or sent the wrong one would fail a
// test. Bookmaker and Sport have to agree with the rows built below, which belong to c1_a at 4.
cli::fixtureRow watched() {
    cli::fixtureRow f;
    f.ID = "id-c1_a";
    f.Ref = "c1_a";
    f.Sport = "football";
    f.Bookmaker = "4";
    return f;
}

std::string oddsJSON(std::string_view selection) { return jsonObject(oddsMembers("c1_a", selection)); }

// An odds row of c1_a at 4 with one member changed (or dropped, without a value).
std::string changedOdds(const std::string& name, const std::optional<std::string>& value) {
    // The value is raw JSON, so a text needs its own quotes: R"("7")" gives a string and "null"
    // gives a JSON null.
    return jsonObject(testing::with(oddsMembers("c1_a", "home"), name, value));
}

class FixtureOddsRead : public liveServiceTest {
protected:
    support::result<oddsUpdate> read(std::int64_t limit = 50) {
        return currentFixtureOdds(t.a, support::backgroundContext(), limit, watched());
    }
};

TEST_F(FixtureOddsRead, ASnapshotOfOnePage) {
    const std::string missing =
        R"([{"bookmaker_id":"4","sport":"football","reason":"fixtures_only","detail":"odds not in plan"}])";
    server.answer("/v1/odds", jsonAnswer(200, pageJSON({oddsJSON("home"), oddsJSON("draw"), oddsJSON("away")}, {}, missing)));
    auto update = read();
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // success.
    ASSERT_TRUE(update) << update.error().message();
    std::vector<std::string> selections;
    for (const auto& row : update->rows) selections.emplace_back(row.Selection);
    EXPECT_EQ(selections, (std::vector<std::string>{"home", "draw", "away"}));
    ASSERT_EQ(update->missing.size(), 1u);
    EXPECT_EQ(update->missing[0].Reason, "fixtures_only");
    EXPECT_FALSE(update->more);
    EXPECT_EQ(update->state, "REST SNAPSHOT");
    EXPECT_EQ(update->remaining, 0);
    // The reference names the fixture; its id is never sent.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/v1/odds?bookmakers=4&fixture=c1_a&limit=50&sport=football");

    // The rows live as long as the update, whatever happened to the answer.
    const oddsUpdate kept = *update;
    update = support::failure("gone");
    EXPECT_EQ(kept.rows[2].Value, "2.10");
}

TEST_F(FixtureOddsRead, EmptyAndPartialPages) {
    server.answer("/v1/odds", jsonAnswer(200, pageJSON({})));
    const auto none = read();
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_TRUE(none->rows.empty());
    EXPECT_FALSE(none->more);
    EXPECT_EQ(none->state, "REST SNAPSHOT");

    server.answer("/v1/odds", jsonAnswer(200, pageJSON({oddsJSON("home")}, "ODDS-2")));
    const auto partial = read(1);
    ASSERT_TRUE(partial) << partial.error().message();
    // The page carries the continuation ODDS-2, which is what sets more; the empty page above had
    // none.
    EXPECT_TRUE(partial->more);
    EXPECT_EQ(partial->rows.size(), 1u);
    // The next page is never asked for.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/v1/odds?bookmakers=4&fixture=c1_a&limit=1&sport=football");
}

TEST_F(FixtureOddsRead, EveryRowMustBelongToTheFixture) {
    // Each case holds at least one row that differs from watched() or lacks an id. The alias is
    // refused although it stands for the same bookmaker, because rows are compared with the stored
    // id 4.
    const struct {
        std::string name;
        std::vector<std::string> rows;
    } cases[] = {
        {"another fixture id under the same reference", {changedOdds("fixture_id", R"("id-c1_b")")}},
        {"another reference", {changedOdds("fixture_ref", R"("c1_b")")}},
        {"another bookmaker", {changedOdds("bookmaker_id", R"("7")")}},
        {"the bookmaker's alias", {changedOdds("bookmaker_id", R"("pinnacle")")}},
        {"another sport", {changedOdds("sport", R"("tennis")")}},
        {"no fixture id", {changedOdds("fixture_id", std::nullopt)}},
        {"an empty market id", {changedOdds("market_id", R"("")")}},
        {"no market id", {changedOdds("market_id", std::nullopt)}},
        {"an empty selection id", {changedOdds("selection_id", R"("")")}},
        {"a null selection id", {changedOdds("selection_id", "null")}},
        {"a foreign row after good ones", {oddsJSON("home"), oddsJSON("draw"), jsonObject(oddsMembers("c1_b", "away"))}},
    };
    for (const auto& c : cases) {
        server.answer("/v1/odds", jsonAnswer(200, pageJSON(c.rows)));
        const auto update = read();
        // One bad row fails the whole read: in the last case home and draw are good and still
        // nothing comes back.
        ASSERT_FALSE(update) << c.name;
        EXPECT_EQ(update.error().message(), "Odds response did not match the selected bookmaker, sport and fixture.") << c.name;
    }
}

TEST_F(FixtureOddsRead, AMalformedPageNamesTheRequestWithoutTheSecret) {
    // requestID is what the server sends, shown is what the message may contain. Each occurrence
    // of the credential is replaced, so the first case, which holds the key twice, ends with two
    // [redacted] marks.
    const struct {
        std::string name;
        bool browser;
        std::string requestID;
        std::string shown;
    } cases[] = {
        {"an API key", false, "R-brv_saved_key-brv_saved_key", "R-[redacted]-[redacted]"},
        {"a browser session", true, "R-" + std::string(testing::accessToken), "R-[redacted]"},
        {"no request id", false, "", ""},
    };
    for (const auto& c : cases) {
        useCredential(c.browser);
        auto answer = jsonAnswer(200, R"({"data":[{"market_id":7}],"missing":[],"meta":{}})");
        if (!c.requestID.empty()) answer.headers.set("X-Request-ID", c.requestID);
        server.answer("/v1/odds", answer);
        const auto update = read();
        ASSERT_FALSE(update) << c.name;
        std::string expected =
            "the API returned an invalid page. Delivery may be recorded by the API. Check account usage before retrying";
        if (!c.shown.empty()) expected += ". Request ID " + c.shown;
        EXPECT_EQ(update.error().message(), expected) << c.name;
    }
}

TEST_F(FixtureOddsRead, RequestAndCredentialFailures) {
    server.answer("/v1/odds", testing::problemAnswer(402, "credits_exhausted", "none left"));
    const auto refused = read();
    ASSERT_FALSE(refused);
    // The 402 has to survive as a problem with its status, not only as text.
    EXPECT_EQ(testing::problemStatus(refused.error()), 402);
    expectNotSignedIn([this] { return testing::failureOf(read()); });
}

class FixtureLookup : public liveServiceTest {
protected:
    // The lookup takes its credential as an argument instead of loading one, so it is fetched here
    // before each call.
    support::result<foundFixture> lookUp(std::string_view ref = "c1_a") {
        const auto credential = cli::getCredential(t.a, support::backgroundContext());
        EXPECT_TRUE(credential);
        return currentFixtureByRef(t.a, support::backgroundContext(), "football", ref, *credential);
    }
};

TEST_F(FixtureLookup, FindsTheOneFixtureAtAnyBookmaker) {
    server.answer("/v1/fixtures", jsonAnswer(200, pageJSON({fixtureJSON("c1_a", "7")})));
    auto found = lookUp();
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->row.Bookmaker, "7");
    EXPECT_EQ(found->row.ID, "id-c1_a");
    // No bookmakers parameter is sent, so the bookmaker 7 found above can only come from the row
    // itself.
    EXPECT_EQ(server.requests().at(0).target, "/v1/fixtures?fixture=c1_a&limit=1&sport=football");
    const foundFixture kept = *found;
    found = support::failure("gone");
    EXPECT_EQ(kept.row.Participants.at(1).Name, "Lakeside");
}

TEST_F(FixtureLookup, AnythingButOneMatchingRowMatchesNothing) {
    auto changed = [](std::string name, std::string value) {
        return jsonObject(testing::with(fixtureMembers("c1_a", "7"), name, value));
    };
    // The request asks for limit=1, yet an answer with more rows is not cut to the first: two rows
    // count as no match even when the first one fits.
    const struct {
        std::string name;
        std::string body;
    } cases[] = {
        {"no rows", pageJSON({})},
        {"two rows, the first matching", pageJSON({fixtureJSON("c1_a", "7"), fixtureJSON("c1_b", "7")})},
        {"the same fixture at two bookmakers", pageJSON({fixtureJSON("c1_a", "7"), fixtureJSON("c1_a", "12")})},
        {"another reference", pageJSON({fixtureJSON("c1_b", "7")})},
        {"another sport", pageJSON({fixtureJSON("c1_a", "7", "tennis")})},
        {"an empty id", pageJSON({changed("id", R"("")")})},
        {"an empty bookmaker", pageJSON({changed("bookmaker_id", R"("")")})},
        {"not a page", R"({"data":{},"missing":[],"meta":{}})"},
    };
    for (const auto& c : cases) {
        server.answer("/v1/fixtures", jsonAnswer(200, c.body));
        const auto found = lookUp();
        ASSERT_FALSE(found) << c.name;
        // The body that is not a page gets this message too, unlike the odds read, which reports
        // an invalid page.
        EXPECT_EQ(found.error().message(), "No current fixture matched that reference.") << c.name;
    }
}

TEST_F(FixtureLookup, RequestFailuresComeBackUnchanged) {
    server.answer("/v1/fixtures", testing::problemAnswer(500, "internal", "boom"));
    const auto found = lookUp();
    ASSERT_FALSE(found);
    // A failed request must not turn into the no-match message, or an outage would look like a
    // wrong reference.
    EXPECT_EQ(found.error().message(), "HTTP 500 internal");
    EXPECT_EQ(testing::problemStatus(found.error()), 500);
}

}  // namespace
}  // namespace brevanta::live
