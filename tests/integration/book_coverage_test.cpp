/*
 * Checks the read that asks the fixtures endpoint how many fixtures each requested bookmaker
 * covers in one sport. The helpers build pages whose meta holds the coverage entries, the test
 * server returns them, and `check` calls the read with the sport fixed to tennis. Good answers
 * come back sorted by count. An answer that doesn't match the question exactly is refused as a
 * whole with one of two messages, and a failed request keeps its own error.
 */
#include "live/reads/book_coverage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_fixture.hpp"
#include "live_pages.hpp"

namespace brevanta::live {
namespace {

using testing::fixtureJSON;
using testing::jsonAnswer;
using testing::liveServiceTest;
using testing::pageJSON;

// The defaults describe an entry that passes every check for tennis, so a case needs to state only
// what it varies. The count is a plain number, which lets a case send -1.
std::string entry(std::string_view book, std::int64_t fixtures, std::string_view status = "available",
                  std::string_view sport = "tennis") {
    return R"({"bookmaker_id":")" + std::string(book) + R"(","sport":")" + std::string(sport) + R"(","status":")" +
           std::string(status) + R"(","fixtures":)" + std::to_string(fixtures) + "}";
}

// The one fixture in the page is filler: the counts come from the entries in the meta, not from
// the page's data.
std::string coveragePage(const std::vector<std::string>& entries) {
    return pageJSON({fixtureJSON("c1_t", "4", "tennis")}, {}, "[]", testing::jsonList(entries));
}

// "book:fixtures" of each entry, in the order returned.
std::vector<std::string> counts(const std::vector<cli::bookCoverage>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.Book + ":" + std::to_string(e.Fixtures));
    return out;
}

class BookCoverageRead : public liveServiceTest {
protected:
    support::result<std::vector<cli::bookCoverage>> check(const std::vector<std::string>& books) {
        return checkBookCoverage(t.a, support::backgroundContext(), "tennis", books);
    }
};

// Sorting must be stable. With 5 fixtures each, books 4 and 1 stay in the order answered, although
// they were asked for as 1, 4.
TEST_F(BookCoverageRead, EntriesComeLargestCountFirstTiesInTheServiceOrder) {
    // `sorted` is compared with the text from `counts`, so "1:9" is book 1 with 9 fixtures.
    const struct {
        std::string name;
        std::vector<std::string> asked;
        std::vector<std::string> answered;
        std::vector<std::string> sorted;
    } cases[] = {
        {"answered in another order", {"1", "4"}, {entry("4", 3), entry("1", 9)}, {"1:9", "4:3"}},
        {"equal counts keep the answer's order", {"1", "4"}, {entry("4", 5), entry("1", 5)}, {"4:5", "1:5"}},
        {"none and unavailable are counts too",
         {"1", "4", "7"},
         {entry("7", 0, "no_current_coverage"), entry("1", 0, "unavailable"), entry("4", 2)},
         {"4:2", "7:0", "1:0"}},
        {"a single bookmaker", {"12"}, {entry("12", 0, "no_current_coverage")}, {"12:0"}},
    };
    for (const auto& c : cases) {
        server.answer("/v1/fixtures", jsonAnswer(200, coveragePage(c.answered)));
        const auto got = check(c.asked);
        // Ends the test before the result is dereferenced, which would be undefined for an error.
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(counts(*got), c.sorted) << c.name;
    }
    server.answer("/v1/fixtures", jsonAnswer(200, coveragePage({entry("4", 3), entry("1", 9)})));
    const auto got = check({"1", "4"});
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ((*got)[0].Status, "available");
    EXPECT_EQ((*got)[0].Sport, "tennis");
    // All books go into one parameter, their comma encoded as %2C, and the parameters are in order
    // of name. The limit of 1 concerns the fixtures in the page and doesn't shorten the list of
    // entries.
    EXPECT_EQ(server.requests().back().target, "/v1/fixtures?bookmakers=1%2C4&limit=1&sport=tennis");
}

// The number of entries is checked before their content. Three entries for two books are
// "incomplete" even though book 7 was not asked for; with two entries, the same book 7 is
// "outside". Entries that can't be read count as incomplete too.
TEST_F(BookCoverageRead, AnswersOutsideTheQuestionAreRefused) {
    // Used when the list of entries is absent, unreadable or of the wrong length.
    const std::string incomplete = "The API did not report coverage for every requested bookmaker.";
    // Used when the length is right but an entry is repeated, unasked, negative or of unknown
    // status. IDs and statuses are compared as exact text, so an alias or capitals don't match.
    const std::string outside = "The API returned coverage outside the requested bookmaker and sport scope.";
    const struct {
        std::string name;
        std::string body;
        std::string message;
    } cases[] = {
        {"one entry short", coveragePage({entry("1", 2)}), incomplete},
        {"one entry too many", coveragePage({entry("1", 2), entry("4", 1), entry("7", 1)}), incomplete},
        {"no meta", R"({"data":[],"missing":[]})", incomplete},
        {"meta without bookmakers", pageJSON({}), incomplete},
        {"not a page", R"({"data":null,"missing":[],"meta":{}})", incomplete},
        {"an entry of the wrong type", coveragePage({entry("1", 2), R"({"bookmaker_id":4,"fixtures":1})"}), incomplete},
        {"the same bookmaker twice", coveragePage({entry("1", 2), entry("1", 2)}), outside},
        {"a bookmaker not asked", coveragePage({entry("1", 2), entry("7", 1)}), outside},
        {"the alias of a bookmaker asked", coveragePage({entry("1", 2), entry("pinnacle", 1)}), outside},
        {"another sport", coveragePage({entry("1", 2), entry("4", 1, "available", "football")}), outside},
        {"a negative count", coveragePage({entry("1", 2), entry("4", -1)}), outside},
        {"an unknown status", coveragePage({entry("1", 2), entry("4", 1, "paused")}), outside},
        {"a status in capitals", coveragePage({entry("1", 2), entry("4", 1, "AVAILABLE")}), outside},
    };
    for (const auto& c : cases) {
        server.answer("/v1/fixtures", jsonAnswer(200, c.body));
        // The question stays the same for all cases; only the answer varies.
        const auto got = check({"1", "4"});
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().message(), c.message) << c.name;
    }
}

// The 429 status must survive, so that a caller can still tell a rate limit from a wrong answer.
TEST_F(BookCoverageRead, RequestFailuresComeBackUnchanged) {
    server.answer("/v1/fixtures", testing::problemAnswer(429, "rate_limited", "slow down"));
    const auto got = check({"1", "4"});
    ASSERT_FALSE(got);
    EXPECT_EQ(testing::problemStatus(got.error()), 429);
    // Passed as a callable so that the fixture's helper decides when the read runs.
    expectNotSignedIn([this] { return testing::failureOf(check({"1"})); });
}

}  // namespace
}  // namespace brevanta::live
