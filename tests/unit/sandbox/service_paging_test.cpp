// Continuation cursors: following them covers a listing once, and a cursor that no
// longer fits its listing or its request is refused.
#include <gtest/gtest.h>

#include <set>

#include "service/cursor.hpp"
#include "service_fixture.hpp"
#include "support/form_encoding.hpp"

namespace brevanta::sandbox {
namespace {

// Pages through listings as a client would: take the next cursor from a parsed page, send it back
// with the same query, and stop when a page has none. The tests then bend one condition at a time.
// A cursor that was altered or belongs to another request gets 400, and one whose listing changed
// or whose time ran out gets 409. Time is the fixture's own clock, moved by hand through f.now.
// The last two tests call the cursor codec and the request target parser directly.
TEST(SandboxPaging, FollowingTheCursorsListsEveryFixtureOnce) {
    serviceFixture f;
    const std::string query = "/v1/fixtures?sport=football&bookmakers=pinnacle&limit=7";
    std::vector<std::string> refs;
    std::string cursor;
    int pages = 0;
    // The first round sends no cursor. The cap of ten pages ends the loop even if the service kept
    // handing out cursors.
    do {
        const auto r = f.get(query + (cursor.empty() ? "" : "&" + support::formEncode({{"cursor", cursor}})));
        ASSERT_EQ(r.status, 200) << r.body;
        const auto page = parsed(r);
        const auto data = page.root().member("data");
        EXPECT_LE(data->size(), 7U);
        for (std::size_t i = 0; i < data->size(); ++i) {
            // The query names the bookmaker by a word and the rows carry its ID, so this also
            // checks that the name was resolved.
            EXPECT_EQ(text(data->element(i), "bookmaker_id"), "4");
            EXPECT_EQ(text(data->element(i), "sport"), "football");
            refs.push_back(text(data->element(i), "fixture_ref"));
        }
        cursor = nextCursor(page);
        ++pages;
        // A cursor has to survive a little time between pages. Three rounds add 6 s, far below the
        // ten-minute lifetime.
        f.now += 2s;
    } while (!cursor.empty() && pages < 10);
    // 20 fixtures at 7 a page make 7 + 7 + 6. The third page must come without a cursor, or the
    // loop would go on.
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(refs.size(), 20U);
    // The set drops repeats, so equal sizes mean that no fixture came twice.
    EXPECT_EQ(std::set<std::string>(refs.begin(), refs.end()).size(), refs.size());
    for (const auto& ref : refs) EXPECT_TRUE(ref.starts_with("c1_")) << ref;
}

TEST(SandboxPaging, TheSmallPagesWorkspaceListsEightAtATime) {
    serviceFixture f;
    const auto rights = parsed(f.get("/v1/account/entitlements", "bvk_test_small_pages"));
    EXPECT_EQ(text(rights.root().member("data")->element(0), "max_page_size"), "8");
    // A limit above the workspace's own maximum is refused, not quietly cut down to 8.
    EXPECT_EQ(f.get("/v1/fixtures?sport=football&bookmakers=4&limit=9", "bvk_test_small_pages").status, 422);
    std::vector<std::size_t> sizes;
    std::string cursor;
    do {
        const auto r =
            f.get("/v1/fixtures?sport=football&bookmakers=4&limit=8" + (cursor.empty() ? "" : "&" + support::formEncode({{"cursor", cursor}})),
                  "bvk_test_small_pages");
        ASSERT_EQ(r.status, 200) << r.body;
        const auto page = parsed(r);
        sizes.push_back(page.root().member("data")->size());
        cursor = nextCursor(page);
    } while (!cursor.empty() && sizes.size() < 10);
    // 8 + 8 + 4 = 20, the same total that the pages of 7 add up to.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{8, 8, 4}));
}

TEST(SandboxPaging, OddsPagesContinueAcrossFixtures) {
    serviceFixture f;
    const auto first = parsed(f.get("/v1/odds?sport=formula-1&bookmakers=4&limit=15"));
    const std::string cursor = nextCursor(first);
    ASSERT_FALSE(cursor.empty());
    // The cursor goes in without form encoding, which works because its characters are URL-safe;
    // the codec test below holds it to that.
    const auto second = parsed(f.get("/v1/odds?sport=formula-1&bookmakers=4&limit=15&cursor=" + cursor));
    // Two races of ten drivers each: 20 rows in all.
    EXPECT_EQ(second.root().member("data")->size(), 5U);
    EXPECT_TRUE(nextCursor(second).empty());
    // Row 1 of the first page and row 20 of the whole listing must belong to different races, so
    // the cursor carried the listing past the first one.
    EXPECT_NE(text(first.root().member("data")->element(0), "fixture_ref"),
              text(second.root().member("data")->element(4), "fixture_ref"));
}

TEST(SandboxPaging, ACursorOnlyContinuesItsOwnRequest) {
    serviceFixture f;
    const std::string cursor = nextCursor(parsed(f.get("/v1/fixtures?sport=football&limit=5")));
    ASSERT_FALSE(cursor.empty());
    std::string tampered = cursor;
    // Swaps the middle character for one that is sure to differ, an A becoming B and anything else
    // A. The length and the prefix stay as they were.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    // The first two cases send an intact cursor with another sport and then to another endpoint.
    // The third keeps the request and damages the cursor, and the reason text must tell these
    // apart.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/v1/fixtures?sport=tennis&limit=5&cursor=" + cursor, "belongs to a different request"},
        {"/v1/odds?sport=football&limit=5&cursor=" + cursor, "belongs to a different request"},
        {"/v1/fixtures?sport=football&limit=5&cursor=" + tampered, "not a cursor from this service"},
    };
    for (const auto& [target, reason] : cases) {
        const auto r = f.get(target);
        EXPECT_EQ(r.status, 400) << target;
        const auto doc = parsed(r);
        EXPECT_EQ(text(doc.root(), "code"), "invalid_cursor");
        EXPECT_EQ(text(doc.root().member("invalid_params")->element(0), "reason"), reason);
    }
    // Another workspace can't use it either.
    EXPECT_EQ(f.get("/v1/fixtures?sport=football&limit=5&cursor=" + cursor, "bvk_test_active").status, 400);
    // The page size may change between pages.
    EXPECT_EQ(f.get("/v1/fixtures?sport=football&limit=9&cursor=" + cursor).status, 200);
}

TEST(SandboxPaging, AStaleContinuationIs409) {
    serviceFixture f;
    // A listing that changes between any two reads.
    const std::string cursor = nextCursor(parsed(f.get("/v1/fixtures?sport=football&limit=5", "bvk_test_churn")));
    ASSERT_FALSE(cursor.empty());
    const auto churned = f.get("/v1/fixtures?sport=football&limit=5&cursor=" + cursor, "bvk_test_churn");
    ASSERT_EQ(churned.status, 409);
    EXPECT_EQ(text(parsed(churned).root(), "code"), "cursor_stale");
    // A refused continuation carries no credit cost.
    EXPECT_FALSE(churned.headers.contains("X-Brevanta-Credit-Cost"));

    // A cursor outlives its lifetime (ten minutes by default).
    const std::string old = nextCursor(parsed(f.get("/v1/fixtures?sport=tennis&limit=5")));
    f.now += 11min;
    EXPECT_EQ(f.get("/v1/fixtures?sport=tennis&limit=5&cursor=" + old).status, 409);
}

TEST(SandboxPaging, AContinuationGoesStaleWhenAFixtureLeavesTheListing) {
    // The 24 h lifetime keeps age out of this test. The clock moves two hours in all, so under the
    // default ten minutes even the first continuation would be refused.
    serviceFixture f(workspaceState::active, faultKind::none, 24h);
    const std::string query = "/v1/fixtures?sport=football&bookmakers=4&limit=5";
    const std::string cursor = nextCursor(parsed(f.get(query)));
    // The match that kicked off at 18:00 is still on at 19:30 ...
    f.now += 1h;
    // The same cursor is sent again below, so the 409 there comes from the changed listing and not
    // from a different cursor.
    EXPECT_EQ(f.get(query + "&cursor=" + cursor).status, 200);
    // ... and over, so gone from the listing, by 20:30.
    f.now += 1h;
    EXPECT_EQ(f.get(query + "&cursor=" + cursor).status, 409);
}

TEST(Cursor, RoundTripsAndRefusesWhatItDidNotMake) {
    // The version has its top bit set, so it would not survive a detour through a signed or a
    // 32-bit number.
    const cursorState state{'o', 0x1234abcdULL, 0xfedcba9876543210ULL, 40, 1'741'372'200};
    // This local hides the helper text() for the rest of the test.
    const std::string text = encodeCursor(state);
    EXPECT_TRUE(text.starts_with("cur_"));
    EXPECT_EQ(text.substr(4).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << "only URL-safe characters after the prefix";
    const auto back = decodeCursor(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->endpoint, 'o');
    EXPECT_EQ(back->scope, state.scope);
    EXPECT_EQ(back->version, state.version);
    EXPECT_EQ(back->offset, 40U);
    EXPECT_EQ(back->issuedAt, state.issuedAt);
    // Besides plain rubbish, the list has a bare prefix, a good cursor cut by two characters and
    // one with a character too many, so the decoder must check the length as well as the alphabet.
    for (const std::string& bad :
         std::vector<std::string>{"", "cur_", "cursor", "cur_!!!!", text.substr(0, text.size() - 2), text + "A"}) {
        EXPECT_FALSE(decodeCursor(bad).has_value()) << bad;
    }
}

TEST(RequestTarget, DecodesFormEncodingAndRefusesBrokenEscapes) {
    // An escaped %2B must stay a plus sign while a bare + turns into a space. The trailing "=x"
    // has an empty name, which must not make the whole target fail.
    const auto t = parseTarget("/v1/odds?fixture=c1_a%2Bb&bookmakers=4%2C12&note=two+words&flag&=x");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->path, "/v1/odds");
    EXPECT_EQ(t->values("fixture"), std::vector<std::string_view>{"c1_a+b"});
    EXPECT_EQ(t->values("bookmakers"), std::vector<std::string_view>{"4,12"});
    EXPECT_EQ(t->values("note"), std::vector<std::string_view>{"two words"});
    // A name without "=" counts as given with an empty value, which differs from a name that is
    // absent.
    EXPECT_EQ(t->values("flag"), std::vector<std::string_view>{""});
    EXPECT_EQ(parseTarget("/catalogue/v1")->params.size(), 0U);
    // In turn: no leading slash, a % with no digits after it, one with a single digit, and one
    // followed by a character that is not hexadecimal.
    for (const std::string bad : {"v1/odds", "/v1/odds?a=%", "/v1/odds?a=%2", "/v1/odds?a=%g0"}) {
        EXPECT_FALSE(parseTarget(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace brevanta::sandbox
