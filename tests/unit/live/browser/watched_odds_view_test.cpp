// The odds stage's screen: the banner for each state of the watch and its quote count,
// the confirmation, the sentences under the banner, the hints, and the window of odds
// lines with its position line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "live/browser/watched_odds_view.hpp"
#include "unit/live/browser/browser_fixture.hpp"
#include "unit/live/odds_rows.hpp"

namespace brevanta::live::testing {
namespace {

using console::testing::splitLines;
using console::testing::stripStyles;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// `priced` of `count` selections carry a live price; the others are suspended.
oddsUpdate pricedBoard(fixtureTexts& texts, int count, std::string_view state, int priced = -1) {
    oddsUpdate update{.state = std::string(state)};
    for (int i = 0; i < count; ++i) {
        // A negative count means that all rows are live. Otherwise the first ones are: with 3 rows
        // and priced 1, only Selection 0 is active.
        const bool live = priced < 0 || i < priced;
        update.rows.push_back(
            row({.selection = texts.keep("Selection " + std::to_string(i)), .state = live ? "active" : "suspended"}));
    }
    return update;
}

// Takes the line by value because it shortens its own copy. Only spaces are dropped, so a line of
// nothing but padding becomes the empty string that the tests compare with.
std::string withoutTrailingBlanks(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// The table's header and a row at 80 columns (74 for the table).
const std::string header80 = "   " + L("SELECTION", 36) + "  " + R("PRICE", 26) + "  " + R("AGE", 8);

// The screen's lines, unstyled, trailing blanks dropped.
std::vector<std::string> shown(const browserFixture& f, int width, int height) {
    std::vector<std::string> out;
    // Calls the stage's renderer directly, so the result holds the lines of this stage's body
    // alone. A browser must be open, since the pointer is used unchecked.
    for (const auto& line : renderWatchedOdds(*f.m, *openBrowser(*f.m), width, height)) {
        // Styles go first: an escape sequence after the padding would otherwise hide the trailing
        // blanks from the trimming.
        out.push_back(withoutTrailingBlanks(stripStyles(line)));
    }
    return out;
}

// The first `n` lines of the screen.
std::vector<std::string> top(const browserFixture& f, std::size_t n, int width = 80, int height = 20) {
    auto lines = shown(f, width, height);
    // The minimum keeps resize from lengthening the list. A screen that is too short then fails
    // the comparison instead of being filled up with empty lines.
    lines.resize(std::min(n, lines.size()));
    return lines;
}

// A browser at the odds stage of "Home 0 vs Away 0" at Pinnacle / Football, idle.
void atOdds(browserFixture& f, oddsUpdate odds = {.state = "REST SNAPSHOT"}) { f.toOdds(f.texts.matches(0, 1), std::move(odds)); }

// While connecting, the mode picks the wording; in the other states the state alone does. An empty
// or unknown state falls back to the sentence about finding odds, whatever the mode. The expected
// line is index 3, after the blank, the trail and the match.
TEST(WatchedOddsView, TheBannerOfEachState) {
    const struct {
        std::string state;
        std::string mode;
        std::int64_t remaining;
        std::string banner;
        support::rgb colour;
    } cases[] = {
        {"STOPPED", "", 0, "Updates stopped", console::palette::muted},
        {"WEBSOCKET", "stream", 0, "Live stream", console::palette::signal},
        {"CONNECTING", "stream", 0, "Connecting to stream…", console::palette::accent},
        {"CONNECTING", "refresh", 0, "Starting timed refresh…", console::palette::accent},
        {"CONNECTING", "snapshot", 0, "Loading snapshot…", console::palette::accent},
        {"CONNECTING", "auto", 0, "Finding current odds…", console::palette::accent},
        {"UNAVAILABLE", "", 0, "Feed unavailable", console::palette::caution},
        {"REST SNAPSHOT", "auto", 0, "Snapshot", console::palette::accent},
        {"REFRESH COMPLETE", "", 0, "Timed refresh complete", console::palette::accent},
        {"TIMED REST REFRESH", "refresh", 3, "Timed refresh · 3 reads left", console::palette::accent},
        {"", "", 0, "Finding current odds…", console::palette::accent},
        {"SOMETHING ELSE", "stream", 0, "Finding current odds…", console::palette::accent},
    };
    for (const auto& c : cases) {
        browserFixture f(80, 24, true);
        atOdds(f);
        auto& b = f.browser();
        // Replaces the whole update, so there are no rows and the banner carries no quote count.
        b.odds = oddsUpdate{.state = c.state, .remaining = c.remaining};
        b.mode = c.mode;
        const auto lines = renderWatchedOdds(*f.m, b, 80, 20);
        std::string style;
        // Builds the expected escape sequence with the library's own function. Matching it at the
        // start of the line means that the style begins before the left margin.
        support::appendStyleSequence(style, support::colorDepth::trueColor, c.colour, console::palette::canvas, true);
        EXPECT_TRUE(lines[3].starts_with(style)) << c.state << " " << c.mode;
        EXPECT_EQ(withoutTrailingBlanks(stripStyles(lines[3])), "   " + c.banner) << c.state << " " << c.mode;
    }
}

// The leading blank is there at 20 lines and gone at 6, where the room is needed for the heading
// and the banner.
TEST(WatchedOddsView, TheHeadingNamesTheMatchAndItsTrail) {
    browserFixture f;
    atOdds(f);
    EXPECT_THAT(top(f, 4), ElementsAre("", "   Pinnacle / Football", "   Home 0 vs Away 0", "   Snapshot"));
    // A short body drops the blank first.
    EXPECT_THAT(top(f, 3, 80, 6), ElementsAre("   Pinnacle / Football", "   Home 0 vs Away 0", "   Snapshot"));
}

// The count covers rows with a live price, not all rows: three rows with one priced give "1
// quote", in the singular. A count of zero drops the whole part, including the words about the
// first page. The reads left come before the quotes.
TEST(WatchedOddsView, TheQuoteCount) {
    const struct {
        std::string name;
        std::string state;
        int rows;
        int priced;
        // Set when the service holds more than the page read, which adds "on the first page" to
        // the count.
        bool more;
        std::int64_t remaining;
        std::string banner;
    } cases[] = {
        {"one of three priced", "WEBSOCKET", 3, 1, false, 0, "Live stream · 1 quote"},
        {"a first page", "REST SNAPSHOT", 12, 12, true, 0, "Snapshot · 12 quotes on the first page"},
        {"a whole page", "REST SNAPSHOT", 12, 12, false, 0, "Snapshot · 12 quotes"},
        {"the third read", "TIMED REST REFRESH", 2, 2, false, 3, "Timed refresh · 3 reads left · 2 quotes"},
        {"nothing priced on a first page", "REST SNAPSHOT", 4, 0, true, 0, "Snapshot"},
    };
    for (const auto& c : cases) {
        browserFixture f;
        atOdds(f);
        auto& b = f.browser();
        b.odds = pricedBoard(f.texts, c.rows, c.state, c.priced);
        b.odds.more = c.more;
        b.odds.remaining = c.remaining;
        EXPECT_EQ(top(f, 4)[3], "   " + c.banner) << c.name;
    }
    // A quote whose freshness ran out no longer counts.
    browserFixture f;
    atOdds(f, pricedBoard(f.texts, 2, "REST SNAPSHOT"));
    EXPECT_EQ(top(f, 4)[3], "   Snapshot · 2 quotes");
    // Only the clock moves and the board stays the same, so the count has to be worked out anew at
    // each drawing and not stored with the update.
    f.now = f.now + 61s;
    EXPECT_EQ(top(f, 4)[3], "   Snapshot");
}

// While the question is open it replaces the rest of the body. The comparison covers every line,
// so a leftover notice or odds table would fail it.
TEST(WatchedOddsView, TheConfirmationIsAllThereIs) {
    browserFixture f;
    atOdds(f, pricedBoard(f.texts, 5, "REST SNAPSHOT"));
    // Planted to prove that an earlier notice is hidden behind the question.
    f.browser().notice = "An old notice";
    f.act("r");
    // The body is filled with blanks to the full height. In the narrow case below, "Up to 6
    // credits for 6" takes 21 columns; with " reads," and the margin of 3 it would need 31, one
    // more than the width, so it breaks there.
    EXPECT_THAT(shown(f, 80, 10), ElementsAre("", "   Pinnacle / Football", "   Home 0 vs Away 0", "   Start timed refresh?",
                                              "   Up to 6 credits for 6 reads, 15s apart.", "", "", "", "", ""));
    // Wrapped where the width is short.
    EXPECT_THAT(shown(f, 30, 8), ElementsAre("", "   Pinnacle / Football", "   Home 0 vs Away 0", "   Start timed refresh?",
                                             "   Up to 6 credits for 6", "   reads, 15s apart.", "", ""));
}

// One sentence is chosen in a fixed order: a notice comes before a coverage gap, and a gap before
// the sentence for an empty board. That last one appears only in states that have finished a read,
// so a stopped, unavailable or connecting watch without a notice leaves the line blank.
TEST(WatchedOddsView, WhatStandsUnderTheBanner) {
    // In these entries the fourth field is the reason and the last the detail. Two reasons have a
    // sentence of their own; another reason shows its detail, or a general sentence when the
    // detail is empty.
    const cli::missingEntry timeout{"4", "1004", "football", "source_timeout", ""};
    const cli::missingEntry unavailable{"4", "1004", "football", "source_unavailable", ""};
    const cli::missingEntry detailed{"4", "1004", "football", "feed_timeout", "Cricket feed stopped."};
    const cli::missingEntry bare{"4", "1004", "football", "partial_coverage", ""};
    const struct {
        std::string name;
        std::string state;
        std::string notice;
        // Only the first entry counts when there are several: the timeout followed by a detailed
        // gap shows the timeout's sentence.
        std::vector<cli::missingEntry> missing;
        int rows;
        std::string line;
    } cases[] = {
        {"a notice", "UNAVAILABLE", "API request failed or timed out", {timeout}, 0, "API request failed or timed out"},
        {"a feed timeout", "REST SNAPSHOT", "", {timeout, detailed}, 0, "The feed did not respond in time."},
        {"an unverified feed", "REST SNAPSHOT", "", {unavailable}, 2, "The feed could not be verified."},
        {"a gap with a detail", "WEBSOCKET", "", {detailed}, 0, "Cricket feed stopped."},
        {"a gap without", "REST SNAPSHOT", "", {bare}, 0, "Current coverage is unavailable."},
        {"an empty snapshot", "REST SNAPSHOT", "", {}, 0, "No current prices for this match."},
        {"an empty stream board", "WEBSOCKET", "", {}, 0, "No current prices for this match."},
        {"an empty refresh read", "TIMED REST REFRESH", "", {}, 0, "No current prices for this match."},
        {"an empty last read", "REFRESH COMPLETE", "", {}, 0, "No current prices for this match."},
        {"stopped", "STOPPED", "Updates stopped.", {}, 0, "Updates stopped."},
        {"stopped without a notice", "STOPPED", "", {}, 0, ""},
        {"unavailable without a notice", "UNAVAILABLE", "", {}, 0, ""},
        {"connecting", "CONNECTING", "", {}, 0, ""},
    };
    for (const auto& c : cases) {
        browserFixture f;
        atOdds(f);
        auto& b = f.browser();
        // The unverified feed has two priced rows, which shows that a gap is reported even when
        // there are odds to show.
        b.odds = pricedBoard(f.texts, c.rows, c.state);
        b.odds.missing = c.missing;
        b.notice = c.notice;
        b.loading = true;  // no hints
        const auto lines = shown(f, 80, 20);
        // Index 4 is the line directly under the banner.
        EXPECT_EQ(lines[4], c.line.empty() ? "" : "   " + c.line) << c.name;
        // The sentence for an empty board must not appear further down either, beside a more
        // precise reason.
        if (c.line != "No current prices for this match.") {
            EXPECT_THAT(lines, Not(::testing::Contains("   No current prices for this match."))) << c.name;
        }
    }
}

// Starts with five rows on purpose: only because stopping clears them does the missing table
// header prove anything.
TEST(WatchedOddsView, AfterStoppingTheNoticeStandsAloneInCaution) {
    browserFixture f(80, 24, true);
    atOdds(f, pricedBoard(f.texts, 5, "REST SNAPSHOT"));
    f.press("c");
    // Rendered without stripping, because the colour of the notice is part of the check.
    const auto lines = renderWatchedOdds(*f.m, f.browser(), 80, 20);
    std::string caution;
    support::appendStyleSequence(caution, support::colorDepth::trueColor, console::palette::caution, console::palette::canvas,
                                 false);
    EXPECT_EQ(withoutTrailingBlanks(stripStyles(lines[3])), "   Updates stopped");
    EXPECT_TRUE(lines[4].starts_with(caution));
    EXPECT_EQ(withoutTrailingBlanks(stripStyles(lines[4])),
              "   Updates stopped. Check workspace usage for any interrupted request.");
    // A board without rows would normally bring this sentence; the stopped state has to hold it
    // back.
    EXPECT_THAT(f.screenText(), Not(HasSubstr("No current prices")));
    EXPECT_THAT(f.screenText(), Not(HasSubstr("SELECTION"))) << "no odds window";
}

// The hint about other bookmakers needs three things: another bookmaker for the sport, enough
// height and no running watch. While loading, even the plain sentence is left out. The table is
// drawn in each of these cases, since suspended rows are still rows.
TEST(WatchedOddsView, HintsWhenNothingIsPriced) {
    const struct {
        std::string name;
        int height;
        bool otherBooks;
        bool loading;
        // At 8 lines, the heading, banner, sentence and spacer take 6. That leaves one odds line
        // and the position line, hence rows 1–1 of the 5 that three selections make.
        std::vector<std::string> lines;  // under the banner
    } cases[] = {
        {"rows with other books",
         12,
         true,
         false,
         {"   No current prices on this page.", "   Press a to check other bookmakers for this sport (up to 1 credit).", "",
          header80}},
        {"rows, too low for the a hint",
         8,
         true,
         false,
         {"   No current prices on this page.", "", header80, "   Rows 1–1 of 5"}},
        {"rows without other books", 12, false, false, {"   No current prices on this page.", "", header80}},
        {"still loading", 12, true, true, {"", header80}},
    };
    for (const auto& c : cases) {
        browserFixture f;
        // With priced at 0 all three rows are suspended, so there are rows but no quotes.
        atOdds(f, pricedBoard(f.texts, 3, "REST SNAPSHOT", 0));
        auto& b = f.browser();
        if (!c.otherBooks) b.sport = {"tennis", "Tennis", ""};
        b.loading = c.loading;
        auto lines = shown(f, 80, c.height);
        // Drops the blank, the trail, the match and the banner, so that each case lists only what
        // follows.
        lines.erase(lines.begin(), lines.begin() + 4);
        lines.resize(c.lines.size());
        EXPECT_EQ(lines, c.lines) << c.name;
    }
    // No rows at all: the a hint alone.
    browserFixture f;
    // The default board has no rows, which changes the sentence from "on this page" to "for this
    // match".
    atOdds(f);
    EXPECT_THAT(top(f, 6), ElementsAre("", "   Pinnacle / Football", "   Home 0 vs Away 0", "   Snapshot",
                                       "   No current prices for this match.",
                                       "   Press a to check other bookmakers for this sport (up to 1 credit)."));
}

// When the lines do not fit in 10, the last place goes to the position line and 9 remain. With 40
// lines the window can start at 31 at the latest, so index 39 shows rows 32–40 just as index 31
// does. Exactly 10 lines fit whole, so the index is ignored and no position line is drawn.
TEST(WatchedOddsView, TheWindowAndItsPositionLine) {
    // Heading (3), banner, spacer: a body of 15 lines leaves a room of 10.
    const struct {
        int lines;
        int index;
        std::string first;
        std::string footer;
    } cases[] = {
        {40, 0, "   SELECTION", "   Rows 1–9 of 40"},
        {40, 1, "   Match winner", "   Rows 2–10 of 40"},
        {40, 31, "   Selection 29", "   Rows 32–40 of 40"},
        {40, 39, "   Selection 29", "   Rows 32–40 of 40"},
        {10, 0, "   SELECTION", ""},
        {10, 5, "   SELECTION", ""},
        {11, 0, "   SELECTION", "   Rows 1–9 of 11"},
    };
    for (const auto& c : cases) {
        browserFixture f;
        // Two lines are the column header and the market heading, so 40 lines take 38 selections
        // and line index 31 is Selection 29.
        atOdds(f, pricedBoard(f.texts, c.lines - 2, "REST SNAPSHOT"));
        f.browser().index = c.index;
        const auto lines = shown(f, 80, 15);
        ASSERT_EQ(lines.size(), 15U);
        EXPECT_EQ(lines[4], "") << "the spacer";
        EXPECT_TRUE(lines[5].starts_with(c.first)) << c.lines << " at " << c.index << ": " << lines[5];
        if (c.footer.empty()) {
            // With 10 lines the last odds line is at index 14, the bottom of the body: the place a
            // position line would take still holds a selection.
            const int shownLines = std::min(c.lines, 10);
            EXPECT_TRUE(lines[4 + shownLines].starts_with("   Selection")) << c.lines << " at " << c.index;
            for (const auto& line : lines) EXPECT_FALSE(line.starts_with("   Rows ")) << c.lines << " at " << c.index;
        } else {
            // The position line stands on the last of the 15 lines.
            EXPECT_EQ(lines[14], c.footer) << c.lines << " at " << c.index;
        }
    }
}

TEST(WatchedOddsView, TheOddsLinesAreLaidOutForTheWidthLessSix) {
    browserFixture f;
    atOdds(f, pricedBoard(f.texts, 1, "REST SNAPSHOT"));
    // 44 columns: 38 for the table, two columns, no age column.
    const auto narrow = shown(f, 44, 12);
    // The columns fill the 38 exactly: 21 for the selection, 2 between and 15 for the price.
    EXPECT_EQ(narrow[5], "   " + L("SELECTION", 21) + "  " + R("PRICE", 15));
    EXPECT_EQ(narrow[6], "   Match winner");
    // Without a column of its own the age moves into the price cell, after the dot.
    EXPECT_EQ(narrow[7], "   " + L("Selection 0", 21) + "  " + R("2.5 dec · 45s", 15));
    // 51 columns: 45 for the table, three columns.
    EXPECT_EQ(shown(f, 51, 12)[7], "   " + L("Selection 0", 15) + "  " + R("2.5 dec", 18) + "  " + R("45s", 8));
    // The full width adds up as 36 + 2 + 26 + 2 + 8 = 74, which is 80 less 6.
    EXPECT_EQ(shown(f, 80, 12)[5], header80);
}

// Text from the service reaches the screen in two places here, the match name in the heading and
// the detail of a coverage gap, and neither may carry control characters to the terminal.
TEST(WatchedOddsView, ServiceTextIsMadeSafe) {
    browserFixture f;
    auto rows = f.texts.matches(0, 1);
    // Puts the terminal sequence that clears the screen into the name. This has to happen before
    // toOdds, which opens the match from these rows.
    rows[0].Participants[0].Name = f.texts.keep("Home\x1b[2J");
    f.toOdds(rows, pricedBoard(f.texts, 1, "REST SNAPSHOT"));
    auto& b = f.browser();
    b.odds.missing = {{"4", "1004", "football", "other", "Gap\x07 here"}};
    // The raw view is searched, because stripping the styles first could remove the very sequence
    // the test looks for.
    const std::string screen = f.m->View();
    EXPECT_THAT(screen, Not(HasSubstr("\x1b[2J")));
    EXPECT_THAT(screen, Not(HasSubstr("\x07")));
    // The readable part has to survive, so dropping the whole sentence would not pass.
    EXPECT_THAT(screen, HasSubstr("Gap"));
}

}  // namespace
}  // namespace brevanta::live::testing
