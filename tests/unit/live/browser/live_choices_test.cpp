// The rows each stage offers and the values derived from the browser's state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/live/browser/browser_fixture.hpp"

namespace brevanta::live::testing {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Turns hand-set browser state into rows, trails and bookmaker lists and compares whole results,
// with no console and no reads. The tests start from this helper, which gives a liveBrowser the
// sample directory, a stage and empty read functions, so they must not start a load. They then
// change public fields such as filter, book or sport and call options, trail or coverageBooks on
// the result. The expected ids, names and regions come from sampleDirectory, so a change there
// moves them.
liveBrowser withDirectory(liveStage stage) {
    liveBrowser b(liveReads{});
    b.directory = sampleDirectory();
    b.stage = stage;
    return b;
}

TEST(LiveChoices, AMatchRowShowsItsStartAndCompetition) {
    fixtureTexts texts;
    const auto base = texts.match(1, "Arsenal", "Chelsea", 0);
    const struct {
        std::string name;
        std::optional<support::timestamp> start;
        std::string_view competition;
        std::string_view status;
        std::string detail;
    } cases[] = {
        {"start and competition", startTime, "Premier League", "scheduled", "Mar 07 18:30 UTC · Premier League"},
        {"status when no competition", startTime + 24h * 300 + 5h + 7min, "", "postponed", "Jan 01 23:37 UTC · postponed"},
        {"start alone ends in the separator", startTime - 18h - 30min, "", "", "Mar 07 00:00 UTC · "},
        {"no start", std::nullopt, "La Liga", "scheduled", "La Liga"},
        {"nothing at all", std::nullopt, "", "", ""},
        {"before 1970", support::timestamp(std::chrono::seconds(-86'400 * 31 - 60)), "Old", "", "Nov 30 23:59 UTC · Old"},
    };
    // The dates are worked from startTime, Mar 07 18:30 UTC: 300 days, 5 hours and 7 minutes later
    // is Jan 01 23:37, and 18 hours 30 minutes earlier is exactly midnight. The last case lies 31
    // days and one minute before Jan 01 1970, which gives Nov 30 23:59.
    for (const auto& c : cases) {
        auto row = base;
        row.StartsAt = c.start;
        row.Competition = c.competition;
        row.Status = c.status;
        // The id is the position passed in, 7, and not the fixture number 1 that base was made
        // with.
        EXPECT_EQ(matchChoice(row, 7), (liveChoice{"7", "Arsenal vs Chelsea", c.detail})) << c.name;
    }
}

TEST(LiveChoices, MatchRowsAreNumberedInListOrder) {
    fixtureTexts texts;
    auto b = withDirectory(liveStage::stageMatches);
    // Fixture numbers 5 and 9 differ from positions 0 and 1, so a row id taken from the fixture
    // would show. The 30 is minutes after startTime: 18:30 becomes 19:00.
    b.fixtures.rows = {texts.match(5, "Arsenal", "Chelsea"), texts.match(9, "Lyon", "Nice", 30, "Ligue 1")};
    EXPECT_THAT(options(b), ElementsAre(liveChoice{"0", "Arsenal vs Chelsea", "Mar 07 20:00 UTC · Premier League"},
                                        liveChoice{"1", "Lyon vs Nice", "Mar 07 19:00 UTC · Ligue 1"}));
    // Upper case against "Ligue 1" shows that case is ignored and that the detail is searched too.
    b.filter = "LIGUE";
    EXPECT_THAT(options(b), ElementsAre(liveChoice{"1", "Lyon vs Nice", "Mar 07 19:00 UTC · Ligue 1"}))
        << "a filtered row keeps its place in the loaded list";
}

TEST(LiveChoices, CoverageRowsNameTheBookAndItsCount) {
    auto b = withDirectory(liveStage::stageCoverage);
    b.sport = {"tennis", "Tennis", "active"};
    b.coverage = {
        {"4", "tennis", "available", 12},           {"12", "tennis", "available", 1},  {"2", "tennis", "available", 0},
        {"99", "tennis", "no_current_coverage", 0}, {"4", "tennis", "unavailable", 0}, {"4", "tennis", "paused", 0},
    };
    // Rows keep the order of the answer, and bookmaker 4 stays three times. An id the directory
    // lacks gets an empty name, "available" with a count of 0 reads "No matches", and both
    // "unavailable" and "paused" read as a feed problem.
    EXPECT_THAT(
        options(b),
        ElementsAre(liveChoice{"4", "Pinnacle", "12 matches"}, liveChoice{"12", "Meridian Sports", "1 match · Fixtures only"},
                    liveChoice{"2", "Tradewell Exchange", "No matches"}, liveChoice{"99", "", "No matches"},
                    liveChoice{"4", "Pinnacle", "Feed unavailable"}, liveChoice{"4", "Pinnacle", "Feed unavailable"}));
    // Bookmaker 4 also has two rows with a count of 0, yet its row of 12 is enough.
    EXPECT_TRUE(coverageHasMatches(b, "4"));
    EXPECT_TRUE(coverageHasMatches(b, "12"));
    EXPECT_FALSE(coverageHasMatches(b, "2"));
    // Bookmaker 7 has no coverage row at all, which counts as no matches.
    EXPECT_FALSE(coverageHasMatches(b, "7"));
}

TEST(LiveChoices, TheFilterLooksForOnePieceOfNameSpaceDetail) {
    auto b = withDirectory(liveStage::stageBooks);
    const struct {
        std::string filter;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"Pinnacle", "Tradewell Exchange", "Meridian Sports"}},
        {"E G", {"Pinnacle"}},
        {"kingdom", {"Tradewell Exchange"}},
        {"s e", {"Meridian Sports"}},
        {"pinnacle  global", {}},
        {"x", {"Tradewell Exchange"}},
    };
    for (const auto& c : cases) {
        // The filter is one substring of the name, a space and the detail. "E G" matches across
        // the join in "Pinnacle Global", while "pinnacle  global" with two spaces matches nothing,
        // because the words are not searched one by one.
        b.filter = c.filter;
        std::vector<std::string> names;
        for (const auto& row : options(b)) names.push_back(row.name);
        EXPECT_EQ(names, c.names) << c.filter;
    }
}

TEST(LiveChoices, TheTrailOfEachStage) {
    auto b = withDirectory(liveStage::stageBooks);
    b.book = {"4", "Pinnacle", "Global"};
    b.sport = {"football", "Football", "active"};
    const std::pair<liveStage, std::string> cases[] = {
        {liveStage::stageBooks, ""},
        {liveStage::stageFixtureSports, ""},
        {liveStage::stageSports, "Pinnacle"},
        {liveStage::stageMatches, "Pinnacle / Football"},
        {liveStage::stageOdds, "Pinnacle / Football"},
        {liveStage::stageCoverage, "Football"},
        {liveStage::stageCompare, "Pinnacle / Football"},
    };
    // Book and sport stay set throughout, so the stage alone decides what the trail shows.
    // Coverage drops the bookmaker because its rows are bookmakers themselves.
    for (const auto& [stage, expected] : cases) {
        b.stage = stage;
        EXPECT_EQ(trail(b), expected) << static_cast<int>(stage);
    }
}

TEST(LiveChoices, CoverageBooksLeaveOutTheWatchedBookAndFixtureOnlyPairsAtTheOddsStage) {
    auto b = withDirectory(liveStage::stageMatches);
    b.book = {"4", "Pinnacle", "Global"};
    b.sport = {"tennis", "Tennis", "active"};
    EXPECT_THAT(coverageBooks(b), ElementsAre("4", "12"));
    b.stage = liveStage::stageOdds;
    // Leaving out watched bookmaker 4 and the fixtures-only pair of 12 and tennis empties the list
    // that held both a stage earlier.
    EXPECT_THAT(coverageBooks(b), ElementsAre());
    b.sport = {"football", "Football", "active"};
    // Bookmaker 12 is back because only its tennis is fixtures-only, not its football.
    EXPECT_THAT(coverageBooks(b), ElementsAre("2", "12"));
    b.stage = liveStage::stageMatches;
    EXPECT_THAT(coverageBooks(b), ElementsAre("4", "2", "12"));
}

TEST(LiveChoices, StagesWithoutRows) {
    for (const auto stage : {liveStage::stageOdds, liveStage::stageCompare}) {
        auto b = withDirectory(stage);
        EXPECT_TRUE(options(b).empty());
    }
    // A bookmaker the directory does not know has no sports.
    auto b = withDirectory(liveStage::stageSports);
    b.book = {"77", "Gone", ""};
    EXPECT_TRUE(options(b).empty());
}

TEST(LiveChoices, ItemCount) {
    EXPECT_EQ(itemCount(0, "match", "matches"), "0 matches");
    EXPECT_EQ(itemCount(1, "match", "matches"), "1 match");
    EXPECT_EQ(itemCount(2, "bookmaker", "bookmakers"), "2 bookmakers");
    EXPECT_EQ(itemCount(10'000, "match", "matches"), "10000 matches");
    // Only exactly 1 takes the singular, so a negative count is plural as well.
    EXPECT_EQ(itemCount(-1, "match", "matches"), "-1 matches");
}

}  // namespace
}  // namespace brevanta::live::testing
