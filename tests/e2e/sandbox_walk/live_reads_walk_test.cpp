// The live browser's reads against the running sandbox: the directory with a key and with
// a browser session, a long traversal and a stale one, coverage across bookmakers, odds of
// every kind the odds screen explains, and comparisons that are verified or refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/api/account_records.hpp"
#include "cli/api/api.hpp"
#include "cli/api/page_read.hpp"
#include "cli/auth/credentials.hpp"
#include "cli/auth/oauth.hpp"
#include "cli/commands/data_views.hpp"
#include "e2e/sandbox_walk/sandbox_app.hpp"
#include "harness/memory_credentials.hpp"
#include "live/browser/odds_lines.hpp"
#include "live/browser/odds_lines_contracts.hpp"
#include "live/reads/book_coverage.hpp"
#include "live/reads/compared_odds.hpp"
#include "live/reads/fixture_odds.hpp"
#include "live/reads/fixture_pages.hpp"
#include "live/reads/live_directory.hpp"

namespace brevanta::live {
namespace {

// No rate limit and no credits to run out of.
constexpr std::string_view walkKey = "bvk_test_local_operator";

// Keeps the order of the choices, so comparing the result with a vector checks the order as well
// as the members.
std::vector<std::string> ids(const std::vector<liveChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.id);
    return out;
}

// Each test gets its own app on the sandbox, signed in with walkKey until useKey or
// useBrowserSession swaps the credentials. The other helpers call the live browser's loaders with
// that app, so what they return depends on the last sign-in.
class LiveReadsWalk : public ::testing::Test {
protected:
    void SetUp() override {
        auto sandbox = cli::sandboxApp();
        if (!sandbox) GTEST_SKIP() << "run through ctest, which starts the sandbox";
        a = std::move(*sandbox);
        // Set before useKey, which derives the credential's name from the app.
        a.profile = "default";
        useKey(walkKey);
    }

    void useKey(std::string_view key) {
        // A fresh store rather than one more entry, so nothing of an earlier sign-in is left to be
        // picked up.
        store = std::make_shared<testing::memoryCredentials>();
        a.credentials = store;
        store->put(cli::keyService, cli::credentialName(a), key);
    }

    // Signs in through the sandbox's issuer, which approves at once, and saves the session.
    void useBrowserSession() {
        const auto ctx = support::backgroundContext();
        // The sign-in settings are read with an empty credential, as there is no token yet.
        auto configAnswer = cli::get(a, ctx, "/v1/auth/cli", {}, cli::requestCredential{});
        ASSERT_TRUE(configAnswer) << configAnswer.error().message();
        const auto doc = support::json::document::parse(configAnswer->text());
        cli::oauthConfig config;
        ASSERT_TRUE(doc && cli::decodeOAuthConfig(doc->root(), config));
        // The two halves of PKCE: the challenge derived from this secret goes into the
        // authorization address, and the secret itself is shown only when the code is exchanged,
        // where the issuer can match the two.
        const auto verifier = cli::randomOAuthSecret();
        ASSERT_TRUE(verifier);
        const auto challenge = cli::oauthChallenge(verifier->view());
        ASSERT_TRUE(challenge);
        net::httpRequest authorize;
        authorize.url = cli::authorizationAddress(config, *challenge, "walk");
        const auto redirect = a.http->send(ctx, authorize, [](int) { return std::size_t{65536}; });
        ASSERT_TRUE(redirect) << redirect.error().message();
        // The code travels in the Location header, so the redirect itself has to come back instead
        // of being followed.
        ASSERT_EQ(redirect->status, 302);
        const std::string location = redirect->headers.get("Location");
        const auto at = location.find("code=");
        ASSERT_NE(at, std::string::npos) << location;
        // Takes what lies between "code=" and the next '&'. In "cb?code=abc&x=1", at is 3 and '&'
        // is at 11, so 11 - 3 - 5 = 3 characters from index 8 give "abc". Without an '&' the count
        // is huge and substr stops at the end of the string.
        const std::string code = location.substr(at + 5, location.find('&', at) - at - 5);
        auto token = cli::exchangeOAuthCode(a, ctx, code, verifier->view(), config);
        ASSERT_TRUE(token) << token.error().message();

        // A session also records its workspace, which the token answer is not asked for here; the
        // account, read with the new token, supplies it.
        cli::requestCredential bearer;
        bearer.browser.AccessToken = token->accessToken;
        auto account = cli::get(a, ctx, cli::accountPath, {}, bearer);
        ASSERT_TRUE(account) << account.error().message();
        const auto identity = cli::parseRecord<cli::identity>(*account);
        ASSERT_TRUE(identity);
        cli::browserSession session;
        session.AccessToken = token->accessToken;
        session.Workspace = identity->Record.ID;
        // The token comes with a lifetime in seconds, turned here into a point in time on the
        // app's own clock.
        session.ExpiresAt = a.now() + std::chrono::seconds(token->expiresIn);
        store = std::make_shared<testing::memoryCredentials>();
        a.credentials = store;
        // The session replaces the key: this new store has an entry under browserService and none
        // under keyService.
        store->put(cli::browserService, cli::credentialName(a), cli::encodeBrowserSession(session).view());
    }

    liveDirectory directory() {
        auto d = loadLiveDirectory(a, support::backgroundContext());
        EXPECT_TRUE(d) << d.error().message();
        // A failed load has been recorded by the EXPECT above and yields an empty directory, since
        // a function that returns a value cannot use ASSERT.
        return d ? std::move(*d) : liveDirectory{};
    }

    // Every fixture of a bookmaker and sport, page after page.
    liveFixtures traverse(std::string_view book, std::string_view sport, std::int64_t limit = 50) {
        liveFixtures list;
        do {
            // The list so far goes in and the longer one comes out, together with the cursor for
            // the next page. An empty cursor marks the last page, and an empty list asks for the
            // first.
            auto next = loadFixturePage(a, support::backgroundContext(), book, sport, limit, list);
            EXPECT_FALSE(next.err) << book << " " << sport << ": " << next.err->message();
            // On a failure the caller gets the pages gathered before it, and the loop ends.
            if (next.err) return list;
            list = std::move(next.fixtures);
        } while (!list.cursor.empty());
        return list;
    }

    support::result<oddsUpdate> odds(const cli::fixtureRow& fixture) {
        return currentFixtureOdds(a, support::backgroundContext(), 50, fixture);
    }

    cli::app a;
    std::shared_ptr<testing::memoryCredentials> store;
};

TEST_F(LiveReadsWalk, TheDirectoryOfAnAPIKey) {
    const auto d = directory();
    EXPECT_EQ(ids(d.publishedSports),
              (std::vector<std::string>{"football", "basketball", "tennis", "cricket", "ufc", "formula-1", "horse-racing"}));
    // Catalogue order; Pinnacle is listed under its alias, Lakeside is inactive.
    EXPECT_EQ(ids(d.books), (std::vector<std::string>{"2", "4", "7", "12", "17", "21", "40"}));
    EXPECT_EQ(ids(d.sports.at("2")), (std::vector<std::string>{"football", "basketball", "tennis", "ufc", "formula-1"}));
    // Meridian's football comes from its valid review; Vantage's expired one grants nothing.
    EXPECT_EQ(ids(d.sports.at("12")), std::vector<std::string>{"football"});
    EXPECT_EQ(ids(d.sports.at("40")), std::vector<std::string>{"tennis"});
    // Six of the seven bookmakers listed: "40" has only tennis for this key.
    EXPECT_EQ(d.booksPerSport.at("football"), 6);
    // A key is told of no pair that has fixtures but no odds; the browser session below is told of
    // one.
    EXPECT_TRUE(d.fixtureOnly.empty());
    EXPECT_EQ(d.grants.MaxPageSize, 50);
    EXPECT_EQ(d.purchased, 6);
    EXPECT_TRUE(d.hasAccess);
}

TEST_F(LiveReadsWalk, TheDirectoryOfABrowserSessionHearsOfTheInternalPairs) {
    useBrowserSession();
    const auto d = directory();
    EXPECT_EQ(ids(d.sports.at("40")), (std::vector<std::string>{"football", "tennis"}));
    EXPECT_EQ(ids(d.sports.at("12")), (std::vector<std::string>{"football", "tennis"}));
    // The key is the bookmaker's id, a colon and the sport. Compared with the API key's directory,
    // "12" gains tennis and "40" gains football, but just the first of these is fixture-only. The
    // second raises the football count from 6 to 7.
    EXPECT_EQ(d.fixtureOnly, (std::map<std::string, bool, std::less<>>{{"12:tennis", true}}));
    EXPECT_EQ(d.booksPerSport.at("football"), 7);

    // The fixture-only pair lists its fixtures.
    const auto tennis = traverse("12", "tennis");
    EXPECT_FALSE(tennis.rows.empty());
}

TEST_F(LiveReadsWalk, ALongTraversalAndAStaleOne) {
    const auto races = traverse("7", "horse-racing");
    // With 50 rows to a page, more than 50 rows need a second request. One previous cursor and two
    // texts then say that it took exactly two pages.
    EXPECT_GT(races.rows.size(), 50U);
    EXPECT_EQ(races.previousCursors.size(), 1U);
    EXPECT_EQ(races.texts.size(), 2U);

    // The first page has to succeed and leave a cursor, because it is the use of that cursor that
    // must be refused.
    useKey("bvk_test_churn");
    const auto first = loadFixturePage(a, support::backgroundContext(), "7", "horse-racing", 50, {});
    ASSERT_FALSE(first.err) << first.err->message();
    ASSERT_FALSE(first.fixtures.cursor.empty());
    const auto stale = loadFixturePage(a, support::backgroundContext(), "7", "horse-racing", 50, first.fixtures);
    ASSERT_TRUE(stale.err);
    EXPECT_EQ(stale.err->message(), "Fixtures changed during pagination. Press r to reload the list.");
    // The rows of the first page are dropped too, so a list never mixes fixtures from before and
    // after the change.
    EXPECT_TRUE(stale.fixtures.rows.empty());
}

TEST_F(LiveReadsWalk, CoverageAcrossTheBookmakersOfASport) {
    const auto d = directory();
    for (const std::string sport : {"football", "tennis", "cricket"}) {
        std::vector<std::string> books;
        // Asks just about the bookmakers that the directory lists for this sport, in the
        // directory's order.
        for (const auto& book : d.books) {
            const auto& sports = d.sports.at(book.id);
            if (std::ranges::any_of(sports, [&](const liveChoice& s) { return s.id == sport; })) books.push_back(book.id);
        }
        const auto coverage = checkBookCoverage(a, support::backgroundContext(), sport, books);
        ASSERT_TRUE(coverage) << sport << ": " << coverage.error().message();
        ASSERT_EQ(coverage->size(), books.size());
        std::map<std::string, std::string> status;
        // Indexed by bookmaker because the coverage comes back in an order of its own.
        for (const auto& entry : *coverage) status[entry.Book] = entry.Status;
        // Most fixtures first; equal counts may stand in either order.
        EXPECT_TRUE(std::ranges::is_sorted(*coverage, std::ranges::greater{}, &cli::bookCoverage::Fixtures)) << sport;
        if (sport == "football") {
            EXPECT_EQ(coverage->size(), 6U);
            for (const auto& entry : *coverage) EXPECT_GT(entry.Fixtures, 0) << entry.Book;
        } else if (sport == "tennis") {
            // This bookmaker offers tennis according to the directory but has no current fixtures,
            // so it stays in the answer with a status and sorts to the end.
            EXPECT_EQ(status.at("2"), "no_current_coverage");
            EXPECT_EQ(coverage->back().Book, "2");
        } else {
            // A bookmaker that cannot be reached is reported in its own entry and does not fail
            // the whole check.
            EXPECT_EQ(status.at("17"), "unavailable");
        }
    }
}

TEST_F(LiveReadsWalk, FixtureOddsOfEveryKindTheScreenExplains) {
    // Returns the first page even when the check inside fails, so the loop below makes sure there
    // are rows before it calls front().
    const auto firstOf = [this](std::string_view book, std::string_view sport) {
        auto page = loadFixturePage(a, support::backgroundContext(), book, sport, 50, {});
        EXPECT_FALSE(page.err || page.fixtures.rows.empty()) << book << " " << sport;
        return page.fixtures;
    };
    const struct {
        std::string book, sport, reason;
        // Whether prices arrive along with the gap. A gap does not imply an empty answer: three of
        // the four cases have both.
        bool prices;
    } gaps[] = {
        {"21", "basketball", "source_timeout", false},
        {"7", "tennis", "source_unavailable", true},
        {"2", "formula-1", "partial_coverage", true},
        {"17", "cricket", "feed_timeout", true},
    };
    for (const auto& gap : gaps) {
        const auto list = firstOf(gap.book, gap.sport);
        ASSERT_FALSE(list.rows.empty());
        const auto update = odds(list.rows.front());
        ASSERT_TRUE(update) << gap.reason << ": " << update.error().message();
        EXPECT_EQ(update->state, "REST SNAPSHOT");
        // Compares in both directions: rows must be there when prices is true and absent when it
        // is false.
        EXPECT_EQ(!update->rows.empty(), gap.prices) << gap.reason;
        ASSERT_FALSE(update->missing.empty()) << gap.reason;
        EXPECT_EQ(update->missing.front().Reason, gap.reason);
    }

    // Pinnacle's featured matches take more than one page of odds.
    const auto football = firstOf("4", "football");
    int more = 0;
    for (const auto& fixture : football.rows) {
        const auto update = odds(fixture);
        ASSERT_TRUE(update) << fixture.Ref << ": " << update.error().message();
        if (update->more) {
            ++more;
            // More pages can follow only a full one, and odds() asks for 50 rows at a time.
            EXPECT_EQ(update->rows.size(), 50U);
        }
    }
    EXPECT_GE(more, 3);

    // The exchange's contracts: each its own market of YES and NO bid and asked at three
    // depths, with fees and a minimum order, which the odds stage lays out as contract
    // tables (a heading, the column header and one line per outcome and depth).
    const auto exchange = firstOf("2", "football");
    const auto contracts = odds(exchange.rows.front());
    ASSERT_TRUE(contracts) << contracts.error().message();
    std::set<std::string> markets;
    for (const auto& row : contracts->rows) {
        EXPECT_TRUE(contractQuoteSide(row)) << row.SelectionID << " / " << row.QuoteSide;
        // A set, because several rows share one market; its size is the number of contracts.
        markets.emplace(row.MarketID);
        EXPECT_EQ(row.FeeRate, "0.02");
        EXPECT_FALSE(row.AfterFees.empty());
        EXPECT_EQ(cli::minimumOrder(row.Original), "1");
    }
    EXPECT_EQ(markets.size(), 3U) << "home, draw and away";
    const auto lines = oddsLines(contracts->rows, 74, std::chrono::system_clock::now());
    const std::vector<std::string> labels{"YES", "YES #2", "YES #3", "NO", "NO #2", "NO #3"};
    // Each market takes a heading, a header and six quote lines, so three markets make 3 * (2 + 6)
    // = 24 lines.
    ASSERT_EQ(lines.size(), markets.size() * (2 + labels.size()));
    // Moves one market at a time: the headings are at 0, 8 and 16, and the quotes of the first
    // market at 2 to 7.
    for (std::size_t at = 0; at < lines.size(); at += 2 + labels.size()) {
        EXPECT_EQ(lines[at].kind, oddsLineMarket);
        EXPECT_TRUE(lines[at].text.ends_with(" · USD/contract")) << lines[at].text;
        EXPECT_EQ(lines[at + 1].kind, oddsLineHeader);
        EXPECT_TRUE(lines[at + 1].text.starts_with("CONTRACT ")) << lines[at + 1].text;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const auto& line = lines[at + 2 + i];
            EXPECT_EQ(line.kind, oddsLineRow);
            // The label ends at the first run of two spaces. The single space inside "YES #2" does
            // not cut it short.
            EXPECT_EQ(line.text.substr(0, line.text.find("  ")), labels[i]) << line.text;
            EXPECT_EQ(line.text.find("—"), std::string::npos) << "both sides quoted: " << line.text;
        }
    }

    // Harbor Odds files a looked-up fight's prices under another fixture.
    const auto fights = firstOf("21", "ufc");
    const auto misfiled = odds(fights.rows.front());
    // Prices that belong to another fixture must give an error, not a partial or empty update.
    ASSERT_FALSE(misfiled);
    EXPECT_EQ(misfiled.error().message(), "Odds response did not match the selected bookmaker, sport and fixture.");
}

TEST_F(LiveReadsWalk, ComparisonsVerifiedOrRefused) {
    // Football fixtures of each bookmaker, by the event their link names.
    std::map<std::string, liveFixtures> lists;
    // The lists are complete before the lookups start and are not changed afterwards, so the row
    // pointers taken from them below stay valid.
    for (const std::string book : {"4", "7", "12", "21"}) lists[book] = traverse(book, "football");
    const auto byLink = [&](const std::string& book, std::string_view id) -> const cli::fixtureRow* {
        for (const auto& row : lists[book].rows) {
            // A row without a link is skipped, so a pointer that is not null always has Shared set
            // and the loop below can dereference it.
            if (row.Shared && row.Shared->ID == id) return &row;
        }
        return nullptr;
    };
    const auto compare = [&](const cli::fixtureRow& watched, std::string_view other) {
        return compareFixtureOdds(a, support::backgroundContext(), watched, other, 50);
    };

    // Each holds the first fixture that showed its case. It keeps the case from being compared
    // again and proves at the end that the case came up at all.
    std::optional<std::string> verifiedPair, revisionPair, epochPair;
    const cli::fixtureRow* unlinked = nullptr;
    for (const auto& row : lists["4"].rows) {
        if (!row.Shared) {
            unlinked = &row;
            continue;
        }
        // A link that is not verified cannot show what these three cases are about.
        if (!cli::verified(row.Shared)) continue;
        const auto* northgate = byLink("7", row.Shared->ID);
        const auto* meridian = byLink("12", row.Shared->ID);
        const auto* harbor = byLink("21", row.Shared->ID);
        if (northgate && cli::matches(northgate->Shared, row.Shared) && !verifiedPair) {
            const auto got = compare(row, northgate->Ref);
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_TRUE(got->verified);
            EXPECT_EQ(got->right.Bookmaker, "7");
            EXPECT_FALSE(got->leftOdds.rows.empty());
            verifiedPair = std::string(row.Ref);
        }
        // The epochs have to be equal here, so that the revision alone explains the refusal; the
        // next case takes links whose epochs differ.
        if (harbor && harbor->Shared->Epoch == row.Shared->Epoch && harbor->Shared->Revision != row.Shared->Revision &&
            !revisionPair) {
            const auto got = compare(row, harbor->Ref);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message(), "The reviewed fixture links differ. Choose the same fixture at another bookmaker.");
            revisionPair = std::string(row.Ref);
        }
        if (meridian && meridian->Shared->Epoch != row.Shared->Epoch && !epochPair) {
            const auto got = compare(row, meridian->Ref);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message(), "The reviewed fixture links differ. Choose the same fixture at another bookmaker.");
            epochPair = std::string(row.Ref);
        }
    }
    // Without these three checks the loop would pass when the sandbox had no such pair and nothing
    // was compared.
    EXPECT_TRUE(verifiedPair) << "no two bookmakers with one verified link";
    EXPECT_TRUE(revisionPair) << "no pair whose links differ by revision";
    EXPECT_TRUE(epochPair) << "no pair whose links differ by epoch";

    // A fixture without a link compares unverified.
    ASSERT_NE(unlinked, nullptr);
    // Any fixture of the other bookmaker will do: without a link there is nothing to contradict
    // the choice, so it is accepted but not marked as verified.
    const auto manual = compare(*unlinked, lists["7"].rows.front().Ref);
    ASSERT_TRUE(manual) << manual.error().message();
    EXPECT_FALSE(manual->verified);

    const auto& watched = lists["4"].rows.front();
    // The first and last rows of one list, both from bookmaker "4".
    const auto sameBook = compare(watched, lists["4"].rows.back().Ref);
    ASSERT_FALSE(sameBook);
    EXPECT_EQ(sameBook.error().message(), "Choose a different bookmaker.");

    // One row is enough to get a reference. It comes from the same bookmaker as the watched
    // fixture, yet the answer is that nothing matched, so the sport rules the reference out before
    // the bookmakers are compared.
    const auto tennis = loadFixturePage(a, support::backgroundContext(), "4", "tennis", 1, {});
    ASSERT_FALSE(tennis.err || tennis.fixtures.rows.empty());
    const auto otherSport = compare(watched, tennis.fixtures.rows.front().Ref);
    ASSERT_FALSE(otherSport);
    EXPECT_EQ(otherSport.error().message(), "No current fixture matched that reference.");
}

}  // namespace
}  // namespace brevanta::live
