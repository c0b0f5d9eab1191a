// The data the live browser's reads meet in the sandbox: lists long enough to page
// through, gaps of every kind the screens explain, odds that take more than one page and
// move between reads, a lookup answered with another fixture's rows, and fixture links
// that agree or differ across bookmakers.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "service_fixture.hpp"

namespace brevanta::sandbox {
namespace {

using support::json::value;

// Asks a newly built service for fixtures and odds and checks the rows, gaps and links it returns.
// Tests that need one fixture first list a bookmaker's fixtures, take a fixture_ref from a row and
// put it in the odds request, so no reference is written down here. Longer lists are followed by
// sending the cursor of one page with the next request. Bookmaker ids, sports and minimum counts
// in the assertions depend on the sandbox's own data, so a change to that data can require a
// change here.
std::vector<value> rowsOf(const support::json::document& page) {
    std::vector<value> out;
    const auto data = *page.root().member("data");
    for (std::size_t i = 0; i < data.size(); ++i) out.push_back(data.element(i));
    return out;
}

// The first listed fixture of a bookmaker and sport.
std::string firstRef(serviceFixture& f, std::string_view book, std::string_view sport) {
    const auto page = parsed(f.get("/v1/fixtures?limit=1&sport=" + std::string(sport) + "&bookmakers=" + std::string(book)));
    const auto rows = rowsOf(page);
    // An empty string stands for no rows, so a caller can tell that apart from a real reference
    // before building an odds request.
    return rows.empty() ? std::string() : text(rows[0], "fixture_ref");
}

TEST(SandboxLiveData, NorthgatesRacesFillMoreThanOnePageAndTheChurnKeyMakesTheNextOneStale) {
    serviceFixture f;
    const std::string list = "/v1/fixtures?sport=horse-racing&bookmakers=7&limit=50";
    const auto first = parsed(f.get(list));
    EXPECT_EQ(rowsOf(first).size(), 50U);
    const std::string cursor = nextCursor(first);
    // Without a cursor the next request would not test a second page at all, so the test stops
    // here.
    ASSERT_FALSE(cursor.empty());
    // The cursor is added to the same sport, bookmaker and limit that produced it.
    const auto second = f.get(list + "&cursor=" + cursor);
    ASSERT_EQ(second.status, 200) << second.body;
    const auto secondPage = parsed(second);
    EXPECT_FALSE(rowsOf(secondPage).empty());

    // The target is the same and the clock has not moved, so the key is the only thing that
    // differs from the run above, and the 409 cannot come from the cursor's age.
    const auto churnFirst = parsed(f.get(list, "bvk_test_churn"));
    const std::string churnCursor = nextCursor(churnFirst);
    ASSERT_FALSE(churnCursor.empty());
    const auto stale = f.get(list + "&cursor=" + churnCursor, "bvk_test_churn");
    ASSERT_EQ(stale.status, 409);
    EXPECT_EQ(text(parsed(stale).root(), "code"), "cursor_stale");
}

TEST(SandboxLiveData, FixtureOddsCarryGapsOfEveryKindTheScreensExplain) {
    // Here detail says whether the gap carries an explaining text, prices whether the odds page
    // has rows, and coverage which status the fixture list gives the bookmaker. Prices and
    // coverage vary separately: bookmaker 17 has cricket rows although its status is unavailable,
    // while bookmaker 21 has the same status for basketball and no rows.
    const struct {
        std::string book;
        std::string sport;
        std::string reason;
        bool detail;
        bool prices;
        std::string coverage;
    } cases[] = {
        {"21", "basketball", "source_timeout", true, false, "unavailable"},
        {"7", "tennis", "source_unavailable", true, true, "available"},
        {"2", "formula-1", "partial_coverage", false, true, "available"},
        {"17", "cricket", "feed_timeout", true, true, "unavailable"},
        {"40", "tennis", "unverified_feed", true, true, "available"},
    };
    serviceFixture f;
    for (const auto& c : cases) {
        const std::string ref = firstRef(f, c.book, c.sport);
        ASSERT_FALSE(ref.empty()) << c.book << " " << c.sport;
        const auto page = parsed(f.get("/v1/odds?limit=50&fixture=" + ref));
        EXPECT_EQ(!rowsOf(page).empty(), c.prices) << c.reason;
        const auto missing = *page.root().member("missing");
        // Exactly one gap is expected, which also makes element(0) below valid.
        ASSERT_EQ(missing.size(), 1U) << c.reason;
        EXPECT_EQ(text(missing.element(0), "reason"), c.reason);
        EXPECT_EQ(text(missing.element(0), "bookmaker_id"), c.book);
        EXPECT_EQ(!text(missing.element(0), "detail").empty(), c.detail) << c.reason;

        const auto coverage = parsed(f.get("/v1/fixtures?limit=1&sport=" + c.sport + "&bookmakers=" + c.book));
        // The request names a single bookmaker, so the first entry is the one under test.
        const auto entry = coverage.root().member("meta")->member("bookmakers")->element(0);
        EXPECT_EQ(text(entry, "status"), c.coverage) << c.reason;
        // Fixtures are still counted when the status is unavailable, so a gap in odds does not
        // empty the fixture list.
        EXPECT_NE(text(entry, "fixtures"), "0") << c.reason;
    }
}

TEST(SandboxLiveData, AGrantedPairWithoutCurrentFixturesHasNoCurrentCoverage) {
    serviceFixture f;
    const auto page = parsed(f.get("/v1/fixtures?limit=1&sport=tennis&bookmakers=2,4"));
    const auto entries = *page.root().member("meta")->member("bookmakers");
    // The bookmaker without fixtures keeps its entry, with a count of 0, so two ids asked for give
    // two entries.
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(text(entries.element(0), "bookmaker_id"), "2");
    EXPECT_EQ(text(entries.element(0), "status"), "no_current_coverage");
    EXPECT_EQ(text(entries.element(0), "fixtures"), "0");
    EXPECT_EQ(text(entries.element(1), "status"), "available");
    // The exchange's tennis is granted, so its empty list is a page, not a refusal.
    const auto alone = f.get("/v1/fixtures?sport=tennis&bookmakers=2");
    ASSERT_EQ(alone.status, 200);
    const auto alonePage = parsed(alone);
    EXPECT_TRUE(rowsOf(alonePage).empty());
}

TEST(SandboxLiveData, FeaturedMatchesTakeMoreThanOnePageOfOdds) {
    serviceFixture f;
    const auto fixtures = parsed(f.get("/v1/fixtures?sport=football&bookmakers=4&limit=50"));
    int featured = 0;
    for (const auto& fixture : rowsOf(fixtures)) {
        const std::string ref = text(fixture, "fixture_ref");
        const auto first = parsed(f.get("/v1/odds?limit=50&fixture=" + ref));
        const std::string cursor = nextCursor(first);
        // No cursor means the odds fitted on one page; such a fixture is skipped and not counted
        // as a failure.
        if (cursor.empty()) continue;
        ++featured;
        EXPECT_EQ(rowsOf(first).size(), 50U);
        const auto rest = parsed(f.get("/v1/odds?limit=50&fixture=" + ref + "&cursor=" + cursor));
        // The second page must stay within the fixture asked for, so the cursor may not widen the
        // request to other fixtures.
        for (const auto& row : rowsOf(rest)) EXPECT_EQ(text(row, "fixture_ref"), ref);
        EXPECT_FALSE(rowsOf(rest).empty());
    }
    // Keeps the loop from passing without having checked anything: at least three fixtures must
    // have reached the second page.
    EXPECT_GE(featured, 3);
}

TEST(SandboxLiveData, ExchangePricesMoveBetweenReadsFifteenSecondsApart) {
    serviceFixture f;
    const std::string ref = firstRef(f, "2", "football");
    const std::string target = "/v1/odds?limit=50&fixture=" + ref;
    std::vector<std::string> previous;
    for (int read = 0; read < 6; ++read) {
        std::vector<std::string> now;
        std::set<std::string> sides;
        const auto page = parsed(f.get(target));
        for (const auto& row : rowsOf(page)) {
            // Joins price and size, so a change in either one makes this read differ from the
            // last.
            now.push_back(text(row, "value") + "/" + text(row, "available_size"));
            sides.insert(text(row, "quote_side"));
        }
        // The set drops repeats, so this asks for three levels on each side to be present, however
        // many rows there are.
        EXPECT_EQ(sides, (std::set<std::string>{"ask:0", "ask:1", "ask:2", "bid:0", "bid:1", "bid:2"}));
        // The first read has nothing to compare with, so six reads give five comparisons.
        if (!previous.empty()) {
            EXPECT_NE(now, previous) << "read " << read;
        }
        previous = now;
        // Moves the service's clock instead of sleeping; the reads happen at 0, 15, 30, 45, 60 and
        // 75 seconds.
        f.now += 15s;
    }
}

TEST(SandboxLiveData, ALookupOfAHarborUFCFightIsAnsweredWithPinnaclesFixture) {
    serviceFixture f;
    const std::string ref = firstRef(f, "21", "ufc");
    ASSERT_FALSE(ref.empty());
    const auto lookup = parsed(f.get("/v1/odds?limit=50&fixture=" + ref));
    std::set<std::string> named;
    for (const auto& row : rowsOf(lookup)) {
        EXPECT_EQ(text(row, "bookmaker_id"), "21");
        named.insert(text(row, "fixture_ref"));
    }
    // A single name means that all rows agree on one reference, and it makes the dereferences of
    // begin() below valid.
    ASSERT_EQ(named.size(), 1U);
    // The rows keep bookmaker 21 but name a reference other than the one asked for, so a caller
    // cannot match them by the requested reference alone.
    EXPECT_NE(*named.begin(), ref);
    // The reference named is Pinnacle's fixture of the same fight.
    const auto pinnacle = parsed(f.get("/v1/fixtures?limit=50&sport=ufc&bookmakers=4"));
    std::set<std::string> pinnacleRefs;
    for (const auto& row : rowsOf(pinnacle)) pinnacleRefs.insert(text(row, "fixture_ref"));
    EXPECT_TRUE(pinnacleRefs.contains(*named.begin()));
    // A listing of Harbor's UFC odds files every row under its own fixture.
    const auto listing = parsed(f.get("/v1/odds?limit=50&sport=ufc&bookmakers=21"));
    ASSERT_FALSE(rowsOf(listing).empty());
    for (const auto& row : rowsOf(listing)) {
        // The reference that the lookup returned must not appear in the listing, so the two ways
        // of reading odds differ on purpose.
        EXPECT_NE(text(row, "fixture_ref"), *named.begin());
    }
}

TEST(SandboxLiveData, LinksAgreeAcrossBookmakersExceptByRevisionOrEpochAndSomeAreMissing) {
    serviceFixture f;
    // Football fixtures of every bookmaker, grouped by the event their link names.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> byLink;  // link id -> (book, epoch/revision)
    int unlinked = 0;
    std::string cursor;
    // The first request has no cursor and each later one sends the cursor of the page before,
    // until a page gives none. All pages are needed, because the fixtures of one event may be
    // spread over several.
    do {
        const auto page = parsed(f.get("/v1/fixtures?sport=football&limit=50" + (cursor.empty() ? "" : "&cursor=" + cursor),
                                       "bvk_test_local_operator"));
        for (const auto& row : rowsOf(page)) {
            const auto link = row.member("shared_fixture");
            // A fixture without a link has no event to be grouped under, so it is only counted.
            if (!link) {
                ++unlinked;
                continue;
            }
            // Epoch comes first and revision second, as in 3/2; the comparison below splits at the
            // slash and depends on that order.
            byLink[text(*link, "id")].emplace_back(text(row, "bookmaker_id"),
                                                   text(*link, "authority_epoch") + "/" + text(*link, "revision"));
        }
        cursor = nextCursor(page);
    } while (!cursor.empty());

    int agreeing = 0, byRevision = 0, byEpoch = 0;
    for (const auto& [id, fixtures] : byLink) {
        std::map<std::string, std::string> pinnacle;
        for (const auto& [book, version] : fixtures) {
            if (book == "4") pinnacle[id] = version;
        }
        // Bookmaker 4 supplies the version that the others are compared with, so events it does
        // not list are left out.
        if (!pinnacle.contains(id)) continue;
        const std::string& reference = pinnacle[id];
        int same = 0;
        for (const auto& [book, version] : fixtures) {
            if (version == reference) {
                // Counts bookmaker 4's own fixture as well, so reaching 3 takes at least two more
                // with the same version.
                ++same;
            } else if (version.substr(0, version.find('/')) == reference.substr(0, reference.find('/'))) {
                // With a reference of 3/2, a version of 3/1 lands here because the part before the
                // slash is equal.
                ++byRevision;
                EXPECT_EQ(book, "21");
            } else {
                // With a reference of 3/2, a version of 4/2 lands here: a different epoch decides,
                // whatever the revision.
                ++byEpoch;
                EXPECT_EQ(book, "12");
            }
        }
        if (same >= 3) ++agreeing;
    }
    // At least six events must agree. The three checks after it make sure that each kind of
    // difference, and a missing link, really occurred, since the expectations inside the loop say
    // nothing when their branch is not reached.
    EXPECT_GT(agreeing, 5);
    EXPECT_GT(byRevision, 0);
    EXPECT_GT(byEpoch, 0);
    EXPECT_GT(unlinked, 0);
}

}  // namespace
}  // namespace brevanta::sandbox
