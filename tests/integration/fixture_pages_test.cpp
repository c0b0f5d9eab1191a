/*
 * Tests of loading a list of fixtures page by page, where each load takes the list held so far and
 * returns a list to show next, with an error if it failed. The held list carries the state of the
 * traversal: its rows, the cursor for the next page and the cursors already used. A load checks
 * the held cursor before it sends its one request, and joins the new page only if its size, rows
 * and next cursor pass. Failures that spoil the traversal empty the list, while other failed
 * requests and unreadable pages leave it as it was.
 */
#include "live/reads/fixture_pages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "live_fixture.hpp"
#include "live_pages.hpp"

namespace brevanta::live {
namespace {

using testing::fixtureJSON;
using testing::fixtureMembers;
using testing::jsonAnswer;
using testing::jsonObject;
using testing::liveServiceTest;
using testing::pageJSON;
using testing::problemAnswer;

constexpr std::string_view firstTarget = "/v1/fixtures?bookmakers=4&limit=3&sport=football";

std::vector<std::string> refs(const liveFixtures& list) {
    std::vector<std::string> out;
    for (const auto& row : list.rows) out.emplace_back(row.Ref);
    return out;
}

// The cursors and texts count as well as the rows, since a leftover cursor would let the next load
// carry on a broken traversal.
bool emptied(const liveFixtures& list) {
    return list.rows.empty() && list.cursor.empty() && list.previousCursors.empty() && list.missing.empty() && list.texts.empty();
}

// A read refused with the message, the list emptied.
void expectEmptied(const fixturePageResult& result, std::string_view message, const std::string& name) {
    // A fatal assertion leaves only this helper, not the calling test, and it keeps the next line
    // from reading an absent error.
    ASSERT_TRUE(result.err) << name;
    EXPECT_EQ(result.err->message(), message) << name;
    EXPECT_TRUE(emptied(result.fixtures)) << name;
}

// The same text covers a bad cursor in the held list and a bad one in the answer.
constexpr std::string_view invalidContinuation = "Fixture continuation was invalid. Reload the list to start a new traversal.";

class FixturePageRead : public liveServiceTest {
protected:
    // An empty list starts a traversal and a list with a cursor continues it; limit is the size of
    // one page, not of the whole list.
    fixturePageResult load(const liveFixtures& current, std::int64_t limit = 3) {
        return loadFixturePage(t.a, support::backgroundContext(), "4", "football", limit, current);
    }
    // The list after a first page of two fixtures whose continuation is C2.
    liveFixtures firstPage() {
        // Queued, so this answer serves just this request and the test can queue its own for the
        // next load.
        server.queue("/v1/fixtures", jsonAnswer(200, pageJSON({fixtureJSON("c1_a"), fixtureJSON("c1_b")}, "C2")));
        auto first = load({});
        EXPECT_FALSE(first.err) << first.err->message();
        return first.fixtures;
    }
};

TEST_F(FixturePageRead, PagesFollowTheContinuationChain) {
    const std::string missing = R"([{"bookmaker_id":"4","sport":"football","reason":"feed_timeout"}])";
    server.queue("/v1/fixtures", jsonAnswer(200, pageJSON({fixtureJSON("c1_a"), fixtureJSON("c1_b")}, "C2", missing)));
    auto first = load({});
    ASSERT_FALSE(first.err) << first.err->message();
    EXPECT_EQ(refs(first.fixtures), (std::vector<std::string>{"c1_a", "c1_b"}));
    EXPECT_EQ(first.fixtures.cursor, "C2");
    EXPECT_TRUE(first.fixtures.previousCursors.empty());
    ASSERT_EQ(first.fixtures.missing.size(), 1u);
    EXPECT_EQ(first.fixtures.missing[0].Reason, "feed_timeout");

    server.queue("/v1/fixtures", jsonAnswer(200, pageJSON({fixtureJSON("c1_c")}, "C3")));
    const liveFixtures held = first.fixtures;
    auto second = load(held);
    ASSERT_FALSE(second.err) << second.err->message();
    EXPECT_EQ(refs(second.fixtures), (std::vector<std::string>{"c1_a", "c1_b", "c1_c"}));
    EXPECT_EQ(second.fixtures.cursor, "C3");
    // The cursor just sent moves into previousCursors as the answer's cursor takes its place: C2
    // goes in when C3 arrives, and C3 joins it after the third page.
    EXPECT_EQ(second.fixtures.previousCursors, std::vector<std::string>{"C2"});
    // The gaps are the latest page's, not a sum.
    EXPECT_TRUE(second.fixtures.missing.empty());
    // The value handed in is untouched.
    EXPECT_EQ(refs(held), (std::vector<std::string>{"c1_a", "c1_b"}));
    EXPECT_TRUE(held.previousCursors.empty());

    // A page without a continuation ends the traversal, which leaves the cursor empty.
    server.queue("/v1/fixtures", jsonAnswer(200, pageJSON({fixtureJSON("c1_d")})));
    auto third = load(second.fixtures);
    ASSERT_FALSE(third.err) << third.err->message();
    EXPECT_EQ(third.fixtures.cursor, "");
    EXPECT_EQ(third.fixtures.previousCursors, (std::vector<std::string>{"C2", "C3"}));

    // Rows of earlier pages stay readable once every earlier value is gone.
    first = {};
    second = {};
    EXPECT_EQ(refs(third.fixtures), (std::vector<std::string>{"c1_a", "c1_b", "c1_c", "c1_d"}));
    EXPECT_EQ(third.fixtures.rows[0].Participants.at(0).Name, "Harbor City");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, firstTarget);
    EXPECT_EQ(requests[1].target, "/v1/fixtures?bookmakers=4&cursor=C2&limit=3&sport=football");
    EXPECT_EQ(requests[2].target, "/v1/fixtures?bookmakers=4&cursor=C3&limit=3&sport=football");
    EXPECT_EQ(requests[0].headers.get("X-API-Key"), "brv_saved_key");
}

TEST_F(FixturePageRead, TheHeldCursorIsCheckedBeforeAnyRequest) {
    // A cursor may have up to 8192 bytes and must be valid UTF-8 without control characters. Reuse
    // is judged by exact comparison, so c2 and a C2 with a trailing space do not block C2.
    const struct {
        std::string name;
        std::string cursor;
        std::vector<std::string> used;
        bool sent;
    } cases[] = {
        {"8192 bytes", std::string(8192, 'c'), {}, true},
        {"8193 bytes", std::string(8193, 'c'), {}, false},
        {"an escape character", "C\x1b[2J", {}, false},
        {"a line break", "C\n2", {}, false},
        {"invalid UTF-8", "C\xff", {}, false},
        {"used before", "C2", {"C1", "C2"}, false},
        {"used before only in another form", "C2", {"c2", "C2 "}, true},
    };
    for (const auto& c : cases) {
        // A standing answer, not a queued one: the refused cases send nothing and would leave a
        // queued answer behind for the next case.
        server.answer("/v1/fixtures", jsonAnswer(200, pageJSON({fixtureJSON("c1_z")})));
        liveFixtures current;
        current.rows = {};
        current.cursor = c.cursor;
        current.previousCursors = c.used;
        // The server counts requests over the whole test, so each case looks at the difference.
        const std::size_t before = server.requestCount();
        const auto next = load(current);
        EXPECT_EQ(server.requestCount() - before, c.sent ? 1u : 0u) << c.name;
        if (c.sent) {
            EXPECT_FALSE(next.err) << c.name;
            EXPECT_EQ(next.fixtures.previousCursors.back(), c.cursor) << c.name;
        } else {
            expectEmptied(next, invalidContinuation, c.name);
        }
    }
}

TEST_F(FixturePageRead, TheNextCursorMustBeNewAndSafe) {
    // The cursor just used is C2 from firstPage(), and C1 is planted as an older one; accepting
    // either would send the traversal round in a loop. The control character is written as a JSON
    // escape, so it appears only once the body is decoded, while the override character stands in
    // the body as it is.
    const struct {
        std::string name;
        std::string next;
        bool accepted;
    } cases[] = {
        {"a new cursor", "C3", true},
        {"8192 bytes", std::string(8192, 'n'), true},
        {"the cursor just used", "C2", false},
        {"a cursor used earlier", "C1", false},
        {"8193 bytes", std::string(8193, 'n'), false},
        {"a control character", "C\\u0007", false},
        {"a bidirectional override", "C\u202e3", false},
    };
    for (const auto& c : cases) {
        liveFixtures current = firstPage();
        current.previousCursors = {"C1"};
        server.queue("/v1/fixtures", jsonAnswer(200, pageJSON({fixtureJSON("c1_c")}, c.next)));
        const auto next = load(current);
        EXPECT_EQ(!next.err, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(next.fixtures.cursor, c.next) << c.name;
            EXPECT_EQ(next.fixtures.previousCursors, (std::vector<std::string>{"C1", "C2"})) << c.name;
        } else {
            expectEmptied(next, invalidContinuation, c.name);
        }
    }
}

TEST_F(FixturePageRead, APageMayHoldAsManyRowsAsTheLimitAndNoMore) {
    server.queue("/v1/fixtures", jsonAnswer(200, pageJSON({fixtureJSON("c1_a"), fixtureJSON("c1_b"), fixtureJSON("c1_c")})));
    const auto full = load({});
    ASSERT_FALSE(full.err) << full.err->message();
    EXPECT_EQ(full.fixtures.rows.size(), 3u);

    liveFixtures held = firstPage();
    // The held list has two rows and these four references are new, so only the page size can be
    // at fault.
    server.queue("/v1/fixtures",
                 jsonAnswer(200, pageJSON({fixtureJSON("c1_c"), fixtureJSON("c1_d"), fixtureJSON("c1_e"), fixtureJSON("c1_f")})));
    expectEmptied(load(held), "Fixture page exceeded the requested size.", "one row over");
}

TEST_F(FixturePageRead, RowsOutsideTheScopeOrRepeatedEmptyTheList) {
    auto member = [](std::string ref, std::string name, std::optional<std::string> value) {
        return jsonObject(testing::with(fixtureMembers(ref), name, value));
    };
    // A reference may occur once in the whole list, so a new row is compared with the held rows
    // and with its own page. One bad row refuses the page even beside a good one, as c1_a beside
    // c1_c in the first case.
    const struct {
        std::string name;
        std::vector<std::string> rows;
    } cases[] = {
        {"a reference of the first page again", {fixtureJSON("c1_c"), fixtureJSON("c1_a")}},
        {"a reference twice in the page", {fixtureJSON("c1_c"), fixtureJSON("c1_c")}},
        {"another bookmaker", {fixtureJSON("c1_c", "7")}},
        {"the alias of the bookmaker", {fixtureJSON("c1_c", "pinnacle")}},
        {"another sport", {fixtureJSON("c1_c", "4", "tennis")}},
        {"no id", {member("c1_c", "id", std::nullopt)}},
        {"an empty id", {member("c1_c", "id", "\"\"")}},
        {"no reference", {member("c1_c", "fixture_ref", std::nullopt)}},
        {"no sport", {member("c1_c", "sport", std::nullopt)}},
    };
    for (const auto& c : cases) {
        const liveFixtures held = firstPage();
        // C3 would be a valid continuation, which leaves the rows as the only reason to refuse.
        server.queue("/v1/fixtures", jsonAnswer(200, pageJSON(c.rows, "C3")));
        expectEmptied(load(held), "Fixture scope changed or repeated. Reload the list before selecting a match.", c.name);
    }
}

TEST_F(FixturePageRead, AStaleContinuationEmptiesTheListOtherProblemsKeepIt) {
    // Of these answers only the stale cursor makes the held one useless. After the others the list
    // keeps its rows and C2, so a retry asks for the same page again.
    const struct {
        sandbox::serverResponse answer;
        std::string message;
        bool keeps;
    } cases[] = {
        {problemAnswer(409, "cursor_stale", "the listing changed"),
         "Fixtures changed during pagination. Press r to reload the list.", false},
        {problemAnswer(429, "rate_limited", "slow down"), "HTTP 429 rate_limited", true},
        {problemAnswer(500, "internal", "boom"), "HTTP 500 internal", true},
        {problemAnswer(402, "credits_exhausted", "none left"), "HTTP 402 credits_exhausted", true},
    };
    for (const auto& c : cases) {
        const liveFixtures held = firstPage();
        server.queue("/v1/fixtures", c.answer);
        const auto next = load(held);
        ASSERT_TRUE(next.err) << c.message;
        EXPECT_EQ(next.err->message(), c.message);
        if (c.keeps) {
            // The problem itself comes back, for the screen to explain.
            EXPECT_EQ(testing::problemStatus(*next.err), c.answer.status) << c.message;
            EXPECT_EQ(refs(next.fixtures), refs(held)) << c.message;
            EXPECT_EQ(next.fixtures.cursor, "C2") << c.message;
            EXPECT_EQ(next.fixtures.texts, held.texts) << c.message;
        } else {
            EXPECT_TRUE(emptied(next.fixtures)) << c.message;
        }
    }
}

TEST_F(FixturePageRead, AnInvalidPageKeepsTheListAndNamesTheRequest) {
    const liveFixtures held = firstPage();
    // A null data is not an empty page: it fails the read, but it says nothing against the rows
    // already held, which stay.
    auto answer = jsonAnswer(200, R"({"data":null,"missing":[],"meta":{}})");
    answer.headers.set("X-Request-ID", "req-brv_saved_key-9");
    server.queue("/v1/fixtures", answer);
    const auto next = load(held);
    ASSERT_TRUE(next.err);
    EXPECT_EQ(next.err->message(),
              "the API returned an invalid page. Delivery may be recorded by the API. Check account usage before retrying. "
              "Request ID req-[redacted]-9");
    EXPECT_EQ(refs(next.fixtures), refs(held));
    EXPECT_EQ(next.fixtures.cursor, "C2");
}

TEST_F(FixturePageRead, WithoutACredentialTheListStaysAndNothingIsSent) {
    const liveFixtures held = firstPage();
    // The load runs inside the callback, so the kept rows are checked under the same missing
    // credential as the error.
    expectNotSignedIn([&] {
        const auto next = load(held);
        EXPECT_EQ(refs(next.fixtures), refs(held));
        return next.err;
    });
}

}  // namespace
}  // namespace brevanta::live
