// The sandbox's world: deterministic, consistent between endpoints, and varied enough
// to show every case a client has to handle.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "service/dataset.hpp"
#include "service_fixture.hpp"

namespace brevanta::sandbox {
namespace {

using support::json::value;

// Requires a reply that has data, since the member is dereferenced without a check; callers that
// expect a refusal must look at the status first.
std::vector<value> rows(const support::json::document& page) {
    std::vector<value> out;
    const auto data = page.root().member("data");
    for (std::size_t i = 0; i < data->size(); ++i) out.push_back(data->element(i));
    return out;
}

// An absent member gives no value and not an error, which lets the tests tell a quote without a
// freshness deadline from one whose deadline has passed.
std::optional<support::timestamp> timeOf(const value& v, std::string_view name) {
    const auto m = v.member(name);
    if (!m) return std::nullopt;
    return support::parseRFC3339(m->string()).value;
}

// Every odds row a workspace may read at this moment, across all pages.
std::vector<support::json::document> allOdds(serviceFixture& f, const std::string& filters) {
    std::vector<support::json::document> pages;
    std::string cursor;
    do {
        // Pages are followed until next_cursor is empty. The local operator's key is neither
        // metered nor rate limited, so reading the whole list can't run into a 402 or a 429
        // halfway.
        const auto r =
            f.get("/v1/odds?limit=50" + filters + (cursor.empty() ? "" : "&cursor=" + cursor), "bvk_test_local_operator");
        // Fatal assertions can't be used in a function that returns a value, so a refusal is
        // thrown with its body, and the test that asked for the pages fails with that text.
        if (r.status != 200) throw std::runtime_error(r.body);
        pages.push_back(parsed(r));
        cursor = text(*pages.back().root().member("meta"), "next_cursor");
    } while (!cursor.empty());
    return pages;
}

TEST(SandboxData, TheSameStartGivesTheSameWorldAndReferencesSurviveARestart) {
    const auto start = timestamp(std::chrono::sys_days(std::chrono::year(2025) / 3 / 7) + 18h + 30min);
    const auto a = dataset::generate(start);
    const auto b = dataset::generate(start);
    // 26 hours on is 20:30 of the next day, so this start differs in its date as well as in its
    // hour.
    const auto later = dataset::generate(start + 26h);
    ASSERT_EQ(a.fixtures().size(), b.fixtures().size());
    ASSERT_EQ(a.fixtures().size(), later.fixtures().size());
    std::set<std::string> refs;
    for (std::size_t i = 0; i < a.fixtures().size(); ++i) {
        EXPECT_EQ(a.fixtures()[i].ref, b.fixtures()[i].ref);
        EXPECT_EQ(a.fixtures()[i].id, b.fixtures()[i].id);
        // Fixtures are compared by index, so their order must be repeatable too. Start times move
        // by exactly the difference between the two starts: events are placed relative to the
        // start and not on fixed dates.
        EXPECT_EQ(a.eventOf(a.fixtures()[i]).startsAt + 26h, later.eventOf(later.fixtures()[i]).startsAt);
        refs.insert(a.fixtures()[i].ref);
    }
    // The set drops duplicates, so an equal size means that no two fixtures share a reference.
    EXPECT_EQ(refs.size(), a.fixtures().size()) << "references are unique";
    EXPECT_GT(refs.size(), 150U);
}

TEST(SandboxData, QuoteCountsMatchThePricesOfEveryFixture) {
    const auto start = timestamp(std::chrono::sys_days(std::chrono::year(2025) / 3 / 7) + 18h + 30min);
    const auto world = dataset::generate(start);
    // The count and the list of quotes come from separate calls and must agree for each fixture.
    // ASSERT stops at the first that differs and names it.
    for (const auto& f : world.fixtures()) ASSERT_EQ(world.quoteCount(f), world.quotes(f, start).size()) << f.ref;
}

TEST(SandboxData, FixturesCoverEverySportOverTheNextDaysWithVariedRecords) {
    serviceFixture f;
    std::map<std::string, int> perSport;
    std::set<std::string> statuses;
    std::set<std::string> sourceIDs;
    // Counters for the kinds of record a client has to cope with. Most are only required to occur
    // at all, so the generated data can change in number without breaking the test.
    int unlinked = 0, unverified = 0, verified = 0, labelled = 0, anonymous = 0;
    std::string cursor;
    do {
        const auto page =
            parsed(f.get("/v1/fixtures?limit=50" + (cursor.empty() ? "" : "&cursor=" + cursor), "bvk_test_local_operator"));
        for (const auto& row : rows(page)) {
            ++perSport[text(row, "sport")];
            statuses.insert(text(row, "status"));
            sourceIDs.insert(text(row, "source_id"));
            // The ID must be a JSON number, not a string. It is collected as text above, which
            // keeps all its digits.
            EXPECT_EQ(row.member("source_id")->type(), support::json::kind::number);
            const auto starts = timeOf(row, "starts_at");
            ASSERT_TRUE(starts.has_value());
            // The world includes events that are already under way, up to two hours old, and
            // reaches a little over three days ahead.
            EXPECT_GT(*starts, f.now - 2h);
            EXPECT_LT(*starts, f.now + 80h);
            // Three cases: no shared fixture at all, a link still at revision 0, which counts as
            // unverified, and a link with a later revision.
            const auto link = row.member("shared_fixture");
            if (!link)
                ++unlinked;
            else if (text(*link, "revision") == "0")
                ++unverified;
            else
                ++verified;
            const auto original = *row.member("original");
            if (original.member("label")) ++labelled;
            // No label, no native event and no participants: a client has nothing to show for such
            // a fixture except its ID.
            if (!original.member("label") && !original.member("native_event") && row.member("participants")->size() == 0) {
                ++anonymous;
            }
            EXPECT_EQ(text(*original.member("fixture"), "id").size(), 7U);
        }
        cursor = text(*page.root().member("meta"), "next_cursor");
    } while (!cursor.empty());

    for (const auto& sport : {"football", "formula-1", "horse-racing", "ufc", "basketball", "cricket", "tennis"}) {
        EXPECT_GT(perSport[sport], 0) << sport;
    }
    // The whole set is compared, so a new status fails here as surely as a missing one.
    EXPECT_EQ(statuses, (std::set<std::string>{"scheduled", "in_play", "postponed"}));
    // This is ten times 2^64, plus one. A client that reads IDs into a 64-bit integer would
    // overflow, and one that uses a double would lose the last digits.
    EXPECT_TRUE(sourceIDs.contains("184467440737095516161")) << "one source ID is wider than 64 bits";
    EXPECT_GT(verified, unlinked);
    EXPECT_GT(unlinked, 0);
    EXPECT_GT(unverified, 0);
    EXPECT_GT(labelled, 0);
    EXPECT_GT(anonymous, 0) << "some fixtures have no name but their ID";
}

TEST(SandboxData, OddsOfAFixtureBelongToItAndStayFreshAWhileAfterConfirmation) {
    serviceFixture f;
    // Football at bookmaker 2 alone. The odds read below filters by the fixture's reference only,
    // and the loop then checks that the rows still come from that bookmaker.
    const auto fixtures = parsed(f.get("/v1/fixtures?sport=football&bookmakers=2&limit=1"));
    const auto fixture = rows(fixtures)[0];
    const std::string ref = text(fixture, "fixture_ref");
    const auto page = parsed(f.get("/v1/odds?fixture=" + ref + "&limit=50"));
    const auto quotes = rows(page);
    ASSERT_FALSE(quotes.empty());
    std::set<std::string> selections;
    for (const auto& q : quotes) {
        EXPECT_EQ(text(q, "fixture_ref"), ref);
        EXPECT_EQ(text(q, "fixture_id"), text(fixture, "id"));
        EXPECT_EQ(text(q, "bookmaker_id"), "2");
        EXPECT_EQ(text(q, "unit"), "usd_per_contract");
        EXPECT_EQ(text(*q.member("original")->member("terms"), "min_order_size"), "1");
        EXPECT_FALSE(text(q, "price_after_fees").empty());
        EXPECT_FALSE(text(q, "available_size").empty());
        // insert reports false for a value already present, so a selection listed twice fails at
        // the second row.
        EXPECT_TRUE(selections.insert(text(q, "selection_id")).second) << "one row a selection";
        const auto confirmed = timeOf(*q.member("evidence"), "confirmed_at");
        const auto received = timeOf(*q.member("evidence"), "received_at");
        const auto fresh = timeOf(q, "fresh_until");
        ASSERT_TRUE(confirmed && received && fresh);
        // The times must run in order: received, confirmed, now, fresh_until, with less than 30
        // seconds from the confirmation to the deadline.
        EXPECT_LE(*received, *confirmed);
        EXPECT_LE(*confirmed, f.now);
        EXPECT_GT(*fresh, f.now);
        EXPECT_LT(*fresh - *confirmed, 30s);
    }
}

// Each of the winner market's leading contracts is a market of its own whose rows name
// their place in its book, "<market>:<yes|no>:<bid|ask>:<depth>", and give the same
// place as their quote side, "<bid|ask>:<depth>": what makes the odds stage show a
// contract table.
TEST(SandboxData, TheExchangeTradesEachLeadingContractAsAYesAndNoBook) {
    // The prefix is the part of the market ID before the underscore; the minimum is the smallest
    // order, which is larger for formula-1.
    const struct {
        std::string sport;
        std::string winner;  // the market whose contracts are traded
        std::size_t contracts;
        std::string minimum;
    } cases[] = {{"football", "mr", 3, "1"}, {"basketball", "ml", 2, "1"}, {"formula-1", "rw", 4, "5"}};
    serviceFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sport);
        const auto fixtures = parsed(f.get("/v1/fixtures?limit=1&bookmakers=2&sport=" + c.sport));
        ASSERT_EQ(rows(fixtures).size(), 1U);
        // One page is enough: the largest case has four contracts of 12 places each, 48 rows, just
        // under the limit of 50.
        const auto page = parsed(f.get("/v1/odds?limit=50&fixture=" + text(rows(fixtures)[0], "fixture_ref")));
        // The price in cents of every place of every contract market's book.
        std::map<std::string, std::map<std::string, long>> books;
        for (const auto& q : rows(page)) {
            const std::string market = text(q, "market_id");
            const std::string place = text(q, "quote_side");
            const std::string contract = text(q, "selection_name") == "Yes" ? "yes" : "no";
            EXPECT_TRUE(market.starts_with(c.winner + "_")) << market;
            EXPECT_TRUE(text(q, "market_name").ends_with(" to win") || text(q, "market_name") == "Draw");
            // The ID is built from the row's other fields. For the best bid on the Yes side it
            // ends in ":yes:bid:0", and its quote side is "bid:0".
            EXPECT_EQ(text(q, "selection_id"), market + ":" + contract + ":" + place);
            EXPECT_EQ(text(q, "unit"), "usd_per_contract");
            EXPECT_EQ(text(q, "fee_rate"), "0.02");
            EXPECT_EQ(text(q, "size_unit"), "contracts");
            EXPECT_EQ(text(*q.member("original")->member("terms"), "min_order_size"), c.minimum);
            // Prices are rounded to whole cents because a decimal such as 0.29 times 100 gives
            // slightly less than 29 in a double. With integers the sums below can be compared
            // exactly.
            EXPECT_TRUE(books[market].emplace(contract + " " + place, std::lround(std::stod(text(q, "value")) * 100)).second)
                << "one row a place: " << place;
        }
        EXPECT_EQ(books.size(), c.contracts);
        for (const auto& [market, book] : books) {
            SCOPED_TRACE(market);
            // Two contracts, two sides and three depths. It has to hold before going on, since the
            // lookups below use at(), which throws when a place is missing.
            ASSERT_EQ(book.size(), 12U) << "yes and no, bid and ask, three depths";
            for (const std::string depth : {"0", "1", "2"}) {
                // Buying YES is selling NO: each bid mirrors the other contract's ask.
                EXPECT_EQ(book.at("yes bid:" + depth) + book.at("no ask:" + depth), 100);
                EXPECT_EQ(book.at("yes ask:" + depth) + book.at("no bid:" + depth), 100);
            }
            for (const std::string contract : {"yes ", "no "}) {
                // The best bid stays strictly below the best ask, so the book is never crossed or
                // locked. Deeper places may repeat a price but may not improve on it: bids go down
                // or stay level, asks go up or stay level.
                EXPECT_LT(book.at(contract + "bid:0"), book.at(contract + "ask:0"));
                EXPECT_GE(book.at(contract + "bid:0"), book.at(contract + "bid:1"));
                EXPECT_GE(book.at(contract + "bid:1"), book.at(contract + "bid:2"));
                EXPECT_LE(book.at(contract + "ask:0"), book.at(contract + "ask:1"));
                EXPECT_LE(book.at(contract + "ask:1"), book.at(contract + "ask:2"));
            }
        }
    }
}

TEST(SandboxData, PricesMoveAndConfirmationsAdvanceWithTime) {
    serviceFixture f;
    const std::string target = "/v1/odds?sport=tennis&bookmakers=4&limit=30";
    const auto beforePage = parsed(f.get(target));
    const auto before = rows(beforePage);
    // Only the clock moves between the two reads, so any difference comes from the time and not
    // from the request.
    f.now += 5min;
    const auto afterPage = parsed(f.get(target));
    const auto after = rows(afterPage);
    ASSERT_EQ(before.size(), after.size());
    int moved = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The rows are compared by position, so the order must stay the same; otherwise the prices
        // of two different selections would be set against each other.
        ASSERT_EQ(text(before[i], "selection_id"), text(after[i], "selection_id"));
        // Not every price has to move in five minutes, so one change is enough for the test. The
        // confirmation time, in contrast, must advance on every row.
        if (text(before[i], "value") != text(after[i], "value")) ++moved;
        EXPECT_GT(*timeOf(*after[i].member("evidence"), "confirmed_at"), *timeOf(*before[i].member("evidence"), "confirmed_at"));
    }
    EXPECT_GT(moved, 0);
}

TEST(SandboxData, TheOddsShowEveryStateAClientMeets) {
    serviceFixture f;
    std::set<std::string> states, modes, units, markets, periods;
    int expired = 0, unverifiedFreshness = 0, withLine = 0;
    for (const auto& page : allOdds(f, "")) {
        for (const auto& q : rows(page)) {
            states.insert(text(q, "state"));
            modes.insert(text(*q.member("evidence"), "mode"));
            units.insert(text(q, "unit"));
            markets.insert(text(q, "market_name"));
            periods.insert(text(q, "period"));
            const auto fresh = timeOf(q, "fresh_until");
            // No deadline means that the freshness isn't known, which is counted apart from a
            // deadline that has passed. A deadline equal to now already counts as expired.
            if (!fresh)
                ++unverifiedFreshness;
            else if (*fresh <= f.now)
                ++expired;
            // A line such as a goal total means little without its unit, so wherever one is given
            // the other must be too.
            if (!text(q, "line").empty()) {
                ++withLine;
                EXPECT_FALSE(text(q, "line_unit").empty());
            }
        }
    }
    EXPECT_TRUE(states.contains("active") && states.contains("suspended"));
    EXPECT_TRUE(modes.contains("retained_snapshot"));
    // Units are compared as a complete set, because a client has to know how to show each one; for
    // states, periods and markets it is enough that the named ones occur.
    EXPECT_EQ(units, (std::set<std::string>{"decimal_odds", "usd_per_contract"}));
    EXPECT_TRUE(periods.contains("first_half"));
    EXPECT_TRUE(markets.contains("Match result") && markets.contains("Total goals") && markets.contains("Asian handicap"));
    EXPECT_GT(expired, 0) << "the timed-out feed's and the retained quotes";
    EXPECT_GT(unverifiedFreshness, 0);
    EXPECT_GT(withLine, 0);
}

TEST(SandboxData, FeedsInTroubleAreReportedAsMissingCoverage) {
    serviceFixture f;
    const auto cricket = parsed(f.get("/v1/odds?sport=cricket&bookmakers=17&limit=5"));
    const auto missing = cricket.root().member("missing");
    ASSERT_EQ(missing->size(), 1U);
    EXPECT_EQ(text(missing->element(0), "reason"), "feed_timeout");
    EXPECT_EQ(text(missing->element(0), "source_id"), "1017");
    // The timed-out feed's quotes are still served, but none of them is fresh. A client has to
    // look at the deadline, not just at whether rows came back.
    for (const auto& q : rows(cricket)) EXPECT_LE(*timeOf(q, "fresh_until"), f.now);

    // Fixtures report missing coverage as well as odds do, here with the source ID that doesn't
    // fit in 64 bits.
    const auto tennis = parsed(f.get("/v1/fixtures?sport=tennis&bookmakers=40&limit=1"));
    EXPECT_EQ(text(tennis.root().member("missing")->element(0), "reason"), "unverified_feed");
    EXPECT_EQ(text(tennis.root().member("missing")->element(0), "source_id"), "184467440737095516161");
}

TEST(SandboxData, TheCatalogueListsEntriesTheProgramMustSkipAndIDsOfBothKinds) {
    serviceFixture f;
    const auto r = f.get("/catalogue/v1", "");
    ASSERT_EQ(r.status, 200);
    const auto doc = parsed(r);
    EXPECT_FALSE(text(doc.root(), "revision").empty());
    EXPECT_TRUE(timeOf(doc.root(), "updatedAt").has_value());
    const auto document = *doc.root().member("document");
    EXPECT_EQ(text(document, "schema"), "brevanta-catalogue.v1");
    std::map<std::string, std::string> bookIDs;  // raw JSON of the ID by name
    const auto books = *document.member("bookmakers");
    int inactiveBooks = 0;
    for (std::size_t i = 0; i < books.size(); ++i) {
        // The raw text keeps the quotation marks, so the checks below can tell a number from a
        // string of digits: 2 is a number, "21" is a string, and a client has to accept both.
        bookIDs[text(books.element(i), "name")] = std::string(books.element(i).member("id")->raw());
        if (books.element(i).member("active")->raw() == "false") ++inactiveBooks;
    }
    EXPECT_EQ(bookIDs["Pinnacle"], "\"pinnacle\"");
    EXPECT_EQ(bookIDs["Tradewell Exchange"], "2");
    EXPECT_EQ(bookIDs["Harbor Odds"], "\"21\"");
    EXPECT_GE(bookIDs.size(), 8U);
    EXPECT_EQ(inactiveBooks, 1);
    const auto sports = *document.member("sports");
    int inactiveSports = 0, unsupported = 0;
    for (std::size_t i = 0; i < sports.size(); ++i) {
        if (sports.element(i).member("active")->raw() == "false") ++inactiveSports;
        // Sports outside the program's own list are present on purpose, so a client that takes
        // every entry as supported would fail on this catalogue.
        if (!findSupportedSport(text(sports.element(i), "id"))) ++unsupported;
    }
    EXPECT_GE(inactiveSports, 1);
    EXPECT_GE(unsupported, 2);
}

TEST(SandboxData, TheSignInConfigurationNamesTheSandboxOrigins) {
    serviceFixture f;
    const auto doc = parsed(f.get("/v1/auth/cli", ""));
    // The issuer has an origin of its own, on a different port from the API. The resource,
    // redirect address and client ID are the same values the issuer's tests send; if these drift
    // apart, a client following this configuration can't sign in.
    EXPECT_EQ(text(doc.root(), "issuer"), "https://127.0.0.1:18444");
    EXPECT_EQ(text(doc.root(), "resource"), "https://127.0.0.1:18443/v1");
    EXPECT_EQ(text(doc.root(), "redirect_uri"), "http://127.0.0.1:18447/oauth/callback");
    EXPECT_EQ(text(doc.root(), "client_id"), "brevanta-cli");
}

TEST(SandboxData, AccountRecordsDescribeTheGrantsTheReadsHonour) {
    serviceFixture f;
    const auto entitlements = parsed(f.get("/v1/account/entitlements"));
    const auto rights = entitlements.root().member("data")->element(0);
    // The same bound that the paged reads in these tests use as their largest limit.
    EXPECT_EQ(text(rights, "max_page_size"), "50");
    EXPECT_EQ(text(rights, "public_distribution"), "false");
    EXPECT_NE(std::string(rights.member("sources")->raw()).find("184467440737095516161"), std::string::npos);
    EXPECT_EQ(text(rights.member("current_plan_pairs")->element(0), "book"), "pinnacle");
    const auto reviews = *rights.member("temporary_football_reviews");
    ASSERT_EQ(reviews.size(), 4U);
    // A review may have no end time, so valid_until has to be treated as optional.
    EXPECT_TRUE(reviews.element(0).member("valid_until").has_value());
    EXPECT_FALSE(reviews.element(2).member("valid_until").has_value());
    // An active current-odds review whose time ran out.
    EXPECT_EQ(text(reviews.element(3), "state"), "active");
    // The state alone doesn't say whether a review still grants anything: this one is marked
    // active, yet its time lies in the past. Both fields have to be read.
    EXPECT_LT(*timeOf(reviews.element(3), "valid_until"), f.now);
    EXPECT_EQ(rights.member("retained_research")->size(), 2U);

    // The active review grants bookmaker 12's football, the expired one nothing.
    EXPECT_EQ(f.get("/v1/odds?bookmakers=12&sport=football&limit=1").status, 200);
    EXPECT_EQ(f.get("/v1/odds?bookmakers=40&sport=football&limit=1").status, 200);  // a browser-session pair
    // The grant covers a bookmaker together with a sport, so the bookmaker that is readable for
    // football is refused for basketball.
    EXPECT_EQ(f.get("/v1/odds?bookmakers=12&sport=basketball&limit=1").status, 403);

    const auto dataAccess = parsed(f.get("/v1/account/data-access"));
    const auto access = dataAccess.root().member("data")->element(0);
    EXPECT_EQ(access.member("pairs")->size(), 6U);
    EXPECT_EQ(access.member("purchased")->member("books")->size(), 6U);

    const auto coverage = parsed(f.get("/v1/account/coverage"));
    const auto record = coverage.root().member("data")->element(0);
    EXPECT_EQ(text(record, "scope"), "workspace");
    const auto sources = *record.member("sources");
    // Coverage lists all bookmakers, readable or not, in contrast to the reads, which refuse what
    // isn't granted.
    ASSERT_EQ(sources.size(), allBookmakers().size());
    int withoutEntitled = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!sources.element(i).member("entitled")) ++withoutEntitled;
    }
    // One source leaves the member out altogether, so a client must be ready for it to be absent
    // and not only true or false.
    EXPECT_EQ(withoutEntitled, 1);
    EXPECT_EQ(text(coverage.root().member("missing")->element(0), "reason"), "feed_timeout");

    // A view the service doesn't know is refused and doesn't fall back to the plain coverage
    // record.
    EXPECT_EQ(f.get("/v1/account/coverage?view=table").status, 422);
}

TEST(SandboxData, StreamDiscoveryListsEachReadableFixtureUnderItsFeedsNamespace) {
    serviceFixture f;
    const auto doc = parsed(f.get("/v1/account/coverage?view=stream"));
    const auto entries = *doc.root().member("data")->element(0).member("fixtures");
    // The list arrives in a single reply and goes well past the 50 rows of a normal page, so
    // clients can't assume the page limit here.
    ASSERT_GT(entries.size(), 100U);
    std::set<std::string> namespaces;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        namespaces.insert(text(entries.element(i), "namespace"));
        const auto fixture = *entries.element(i).member("fixture");
        EXPECT_TRUE(timeOf(*fixture.member("fixture"), "start_ts").has_value());
        // An entry without a binding would leave a client nothing to connect the fixture to, so at
        // least one is required.
        EXPECT_GE(fixture.member("bindings")->size(), 1U);
    }
    // Several feeds must appear, because a client that assumed one shared namespace would
    // otherwise pass unnoticed.
    EXPECT_TRUE(namespaces.contains("kambi") && namespaces.contains("velmor_pinnacle") && namespaces.contains("brevanta_live"));
}

}  // namespace
}  // namespace brevanta::sandbox
