// Every endpoint of the running sandbox, read through the program's own request
// pipeline and checked with the program's own parsers and the rules its live reads
// apply, so that the sandbox stays something the program accepts.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cli/api/api.hpp"
#include "cli/api/page_read.hpp"
#include "cli/app/app.hpp"
#include "cli/auth/oauth.hpp"
#include "cli/commands/data_views.hpp"
#include "e2e/sandbox_walk/sandbox_app.hpp"

namespace brevanta::cli {
namespace {

// A workspace without a rate limit or credits to run out of: the walk reads a lot.
constexpr std::string_view walkKey = "bvk_test_local_operator";
const std::vector<std::string> supported{"football", "formula-1", "horse-racing", "ufc", "basketball", "cricket", "tennis"};

class SandboxWalk : public ::testing::Test {
protected:
    void SetUp() override {
        auto sandbox = sandboxApp();
        if (!sandbox) GTEST_SKIP() << "run through ctest, which starts the sandbox";
        a = std::move(*sandbox);
        origin = a.origin;
        credential.key = std::string(walkKey);
    }

    apiResponse read(endpoint path, const queryParameters& query = {}, bool isPublic = false) {
        auto r = get(a, support::backgroundContext(), path, query, isPublic ? requestCredential{} : credential);
        if (!r) throw std::runtime_error(std::string(path) + ": " + r.error().message());
        return std::move(*r);
    }

    // Every page of a read, following next_cursor.
    template <class T>
    std::vector<page<T>> pages(endpoint path, queryParameters query) {
        std::vector<page<T>> out;
        std::set<std::string> cursors;
        for (;;) {
            auto parsed = parsePage<T>(read(path, query));
            if (!parsed) throw std::runtime_error(std::string(path) + ": " + parsed.error().message());
            const std::string next(parsed->Meta ? parsed->Meta->NextCursor : "");
            out.push_back(std::move(*parsed));
            if (next.empty()) return out;
            // A continuation is never handed out twice.
            if (!cursors.insert(next).second) throw std::runtime_error("a cursor came back");
            query["cursor"] = {next};
        }
    }

    std::string origin;
    app a;
    requestCredential credential;
};

TEST_F(SandboxWalk, ThePublicAnswersAreJSONAndTheSignInConfigurationPassesTheProgramsChecks) {
    const auto catalogue = read("/catalogue/v1", {}, true);
    EXPECT_TRUE(catalogue.index.has_value() || support::json::isValid(catalogue.text()));

    const auto config = read("/v1/auth/cli", {}, true);
    auto doc = support::json::document::parse(config.text());
    ASSERT_TRUE(doc.has_value());
    oauthConfig decoded;
    ASSERT_TRUE(decodeOAuthConfig(doc->root(), decoded).has_value());
    const auto port = std::stoi(origin.substr(origin.rfind(':') + 1));
    EXPECT_TRUE(validOAuthConfig(decoded, "https://127.0.0.1:" + std::to_string(port + 1), origin))
        << decoded.Issuer << " " << decoded.Resource;
}

TEST_F(SandboxWalk, EveryAccountPathAnswersTheCredential) {
    for (const endpoint path :
         {"/v1/account", "/v1/account/entitlements", "/v1/account/usage", "/v1/account/coverage", "/v1/account/data-access"}) {
        const auto r = read(path);
        EXPECT_FALSE(r.headers.get("X-Request-ID").empty()) << path;
    }
    EXPECT_NO_THROW(read("/v1/account/coverage", {{"view", {"stream"}}}));
}

TEST_F(SandboxWalk, EveryFixturePageParsesAndEveryRowHasTheIdentityTheViewsNeed) {
    std::set<std::string> refs;
    std::size_t rows = 0;
    for (const auto& p : pages<fixtureRow>("/v1/fixtures", {{"limit", {"50"}}})) {
        ASSERT_TRUE(fixtureView(p.Data, false, false).has_value());
        for (const auto& row : p.Data) {
            ++rows;
            EXPECT_TRUE(refs.insert(std::string(row.Ref)).second) << "repeated " << row.Ref;
            EXPECT_TRUE(row.StartsAt.has_value()) << row.Ref;
            EXPECT_FALSE(fixtureName(row).empty());
            EXPECT_NE(std::find(supported.begin(), supported.end(), row.Sport), supported.end()) << row.Sport;
        }
    }
    EXPECT_GT(rows, 150U);
}

// What the live browser checks of a fixture traversal and of a coverage read.
TEST_F(SandboxWalk, FixturePagesOfEachBookmakerAndSportKeepToTheirScope) {
    const std::set<std::string> statuses{"available", "no_current_coverage", "unavailable"};
    const std::vector<std::string> books{"2", "4", "7", "12", "17", "21", "40"};
    for (const auto& sport : supported) {
        std::string joined;
        for (const auto& b : books) joined += (joined.empty() ? "" : ",") + b;
        // Coverage: one page of one row, one entry per requested bookmaker. Some pairs
        // are outside the grants, which only leaves them unavailable here.
        const auto coverage =
            parsePage<fixtureRow>(read("/v1/fixtures", {{"sport", {sport}}, {"bookmakers", {joined}}, {"limit", {"1"}}}));
        ASSERT_TRUE(coverage.has_value());
        ASSERT_TRUE(coverage->Meta.has_value());
        ASSERT_EQ(coverage->Meta->Bookmakers.size(), books.size()) << sport;
        std::set<std::string> seen;
        for (const auto& entry : coverage->Meta->Bookmakers) {
            EXPECT_TRUE(seen.insert(entry.Book).second);
            EXPECT_EQ(entry.Sport, sport);
            EXPECT_GE(entry.Fixtures, 0);
            EXPECT_TRUE(statuses.contains(entry.Status)) << entry.Status;
            if (entry.Status == "unavailable" || entry.Fixtures == 0) continue;
            // A traversal of this bookmaker and sport, three rows a page.
            std::set<std::string> refs;
            std::int64_t rows = 0;
            for (const auto& p :
                 pages<fixtureRow>("/v1/fixtures", {{"sport", {sport}}, {"bookmakers", {entry.Book}}, {"limit", {"3"}}})) {
                EXPECT_LE(p.Data.size(), 3U);
                for (const auto& row : p.Data) {
                    ++rows;
                    EXPECT_EQ(row.Bookmaker, entry.Book);
                    EXPECT_EQ(row.Sport, sport);
                    EXPECT_TRUE(refs.insert(std::string(row.Ref)).second);
                }
            }
            EXPECT_EQ(rows, entry.Fixtures) << entry.Book << " " << sport;
        }
    }
}

TEST_F(SandboxWalk, EveryOddsPageParsesAndEachRowBelongsToAListedFixture) {
    std::map<std::string, fixtureRow> fixtures;
    const auto listed = pages<fixtureRow>("/v1/fixtures", {{"limit", {"50"}}});
    for (const auto& p : listed) {
        for (const auto& row : p.Data) fixtures.emplace(std::string(row.Ref), row);
    }
    const auto now = a.now();
    std::size_t rows = 0;
    std::set<std::string> withOdds;
    for (const auto& p : pages<oddsRow>("/v1/odds", {{"limit", {"50"}}})) {
        ASSERT_TRUE(oddsView(p.Data, now, true).has_value());
        for (const auto& row : p.Data) {
            ++rows;
            const auto found = fixtures.find(std::string(row.FixtureRef));
            ASSERT_NE(found, fixtures.end()) << row.FixtureRef;
            const fixtureRow& f = found->second;
            // The checks of a fixture's odds read.
            EXPECT_EQ(row.Bookmaker, f.Bookmaker);
            EXPECT_EQ(row.Sport, f.Sport);
            EXPECT_EQ(row.FixtureID, f.ID);
            EXPECT_FALSE(row.MarketID.empty());
            EXPECT_FALSE(row.SelectionID.empty());
            // A verified comparison needs every row to carry the fixture's own link.
            EXPECT_EQ(matches(row.Shared, f.Shared), verified(f.Shared)) << row.FixtureRef;
            withOdds.insert(std::string(row.FixtureRef));
        }
    }
    EXPECT_GT(rows, 1000U);
    // Fixtures whose odds the workspace may not read are the only ones without.
    EXPECT_GT(withOdds.size() * 10, fixtures.size() * 8);
}

}  // namespace
}  // namespace brevanta::cli
