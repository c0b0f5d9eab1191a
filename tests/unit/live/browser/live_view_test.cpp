// The browser's screens as the console draws them: every line exactly the terminal's
// width at every size, the layouts of the widths where columns change, the window and
// its position line, and the sentences shown instead of an empty list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "live/browser/live_view.hpp"
#include "unit/live/browser/browser_fixture.hpp"
#include "unit/live/odds_rows.hpp"

namespace brevanta::live::testing {
namespace {

using console::testing::splitLines;
using console::testing::stripStyles;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The body of the screen: the lines between the two rules.
std::vector<std::string> body(browserFixture& f) {
    // Each screen has two lines above the body and two below it, so a 24-line terminal gives 20
    // body lines. The screen must have at least four lines, or the two iterators would cross.
    // Styles and trailing blanks are whatever screen() returns; nothing is trimmed here.
    auto lines = f.screen();
    return {lines.begin() + 2, lines.end() - 2};
}

// The body's lines without their trailing blanks.
std::vector<std::string> trimmed(browserFixture& f) {
    std::vector<std::string> out;
    // The loop variable is a copy, so blanks can be popped from it and its storage moved into the
    // result. A line of nothing but blanks becomes an empty string, which is why blank lines are
    // written as "" in the expectations.
    for (auto line : body(f)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(std::move(line));
    }
    return out;
}

// A two-column row as the screen shows it, trailing blanks dropped: the three-cell
// lead, the name padded to its column, the gap and the detail.
std::string twoColumns(std::string_view lead, std::string_view name, int nameWidth, std::string_view detail) {
    // The detail starts at column 3 + nameWidth + 2. A name width of 43 puts it at 48, the split
    // of an 80-column screen. The detail must not be empty, because the gap would then be left as
    // trailing blanks that trimmed() has removed from the actual line.
    return std::string(lead) + support::padRight(name, nameWidth) + "  " + std::string(detail);
}

// Replaces the sample's bookmakers and sports with count numbered ones and leaves its other fields
// alone, so the count of purchased books stays as the sample has it. The sports are keyed by the
// same id as the book, and each book gets a single active sport.
liveDirectory manyBooks(int count) {
    liveDirectory d = sampleDirectory();
    d.books.clear();
    d.sports.clear();
    for (int i = 1; i <= count; ++i) {
        const std::string id = std::to_string(i);
        d.books.push_back({id, "Bookmaker " + id, "Region " + id});
        d.sports[id] = {{"football", "Football", "active"}};
    }
    return d;
}

// A named way to reach one screen. The function takes a newly made fixture and drives it there
// with keys, actions and scripted answers; the name ends up in the failure message.
struct screenCase {
    std::string name;
    std::function<void(browserFixture&)> reach;
};

// One of every browser screen, with service text long and hostile enough to test the
// cutting and the cleaning.
const std::vector<screenCase>& everyScreen() {
    // Built once and shared, as the functions hold no state and change only the fixture they are
    // given. The script must be filled before the action that reads it, and a read stays pending
    // until finish() is called, which is how the loading screens are held.
    static const std::vector<screenCase> screens = {
        {"loading the directory", [](browserFixture& f) { f.open(false, false); }},
        {"bookmakers",
         [](browserFixture& f) {
             auto d = manyBooks(40);
             // Combines a double-width character, an escape sequence and a name longer than most
             // tested widths. Counting bytes instead of cells, or letting the escape through,
             // would break the width check.
             d.books[3].name = "表 Wide \x1b[31mbookmaker name " + std::string(300, 'w');
             d.books[3].detail = std::string(200, 'r') + " 表";
             f.script->directory = d;
             f.open();
             // Three steps down from the first row land on books[3], so the long, hostile row is
             // also the highlighted one.
             f.press({"down", "down", "down"});
         }},
        {"a failed directory",
         [](browserFixture& f) {
             f.script->directory = support::failure("Workspace returned invalid fixture page capacity. " + std::string(200, 'z'));
             f.open();
         }},
        {"sports",
         [](browserFixture& f) {
             f.open();
             f.browser().index = 2;
             f.act("enter");
         }},
        {"filtering",
         [](browserFixture& f) {
             f.open();
             f.press("/");
             // The text is 95 cells: two double-width characters, a space and 90 letters. The
             // filter field holds width - 14 cells, so this is cut at 80 columns, where 66 fit,
             // and shown whole at 120, where 106 fit.
             f.paste("表表 " + std::string(90, 'f'));
         }},
        {"filtering without a match",
         [](browserFixture& f) {
             f.open();
             f.press("/");
             f.type("zz");
         }},
        {"loading matches",
         [](browserFixture& f) {
             // The first enter chooses the bookmaker and the second the sport, which starts the
             // read. No finish() follows, so the screen stays on its loading state.
             f.open();
             f.act("enter");
             f.act("enter");
         }},
        {"matches",
         [](browserFixture& f) {
             auto rows = f.texts.matches(0, 60);
             rows[5] = f.texts.match(5, "表 " + std::string(100, 'h'), "Away\x07 side", 15, std::string(120, 'c'));
             f.toMatches(std::move(rows), "c2");
             f.browser().index = 45;
         }},
        {"matches of a fixtures-only pair",
         [](browserFixture& f) {
             f.open();
             f.browser().index = 2;
             f.act("enter");
             // The second sport of the third bookmaker is the one with fixtures only. Its page is
             // queued before enter and delivered by finish().
             f.press("down");
             f.script->pages.push_back({liveFixtures{f.texts.matches(0, 4), "", {}, {}}, std::nullopt});
             f.act("enter");
             f.finish();
         }},
        {"no matches after a feed timeout",
         [](browserFixture& f) {
             f.toMatches({});
             // The gap is written straight into the browser's state after the empty list has
             // loaded; the next drawing picks it up without another read.
             f.browser().fixtures.missing = {{"4", "1004", "football", "source_timeout", ""}};
         }},
        {"a failed next page",
         [](browserFixture& f) {
             f.toMatches(f.texts.matches(0, 5), "c2");
             f.act("n");
             f.finish();
         }},
        {"coverage",
         [](browserFixture& f) {
             f.toMatches(f.texts.matches(0, 3));
             f.script->coverage = std::vector<cli::bookCoverage>{
                 {"12", "football", "available", 9}, {"4", "football", "available", 6}, {"2", "football", "unavailable", 0}};
             f.act("a");
             f.finish();
         }},
        {"checking coverage",
         [](browserFixture& f) {
             f.toMatches(f.texts.matches(0, 3));
             // The same action as in the coverage case, but without finish(), so the check is
             // still running when the screen is drawn.
             f.act("a");
         }},
        {"fixture sports",
         [](browserFixture& f) {
             f.open(true);
             f.browser().index = 2;
         }},
        {"shortcuts",
         [](browserFixture& f) {
             f.toMatches(f.texts.matches(0, 3), "c2");
             f.press("?");
         }},
        {"odds, scrolled",
         [](browserFixture& f) {
             auto rows = f.texts.matches(0, 1);
             rows[0].Participants[0].Name = f.texts.keep("表 Home\x1b[2J " + std::string(120, 'h'));
             oddsUpdate odds{.more = true, .state = "REST SNAPSHOT"};
             // Market names grow by one letter a row, from 0 to 59 extra, as do the selections, so
             // at many widths some row falls right at the cutting point. The first 30 rows share
             // one market id and the other 30 a second, which gives a change of market in the
             // middle. Every seventh row is suspended.
             for (int i = 0; i < 60; ++i) {
                 odds.rows.push_back(row({.marketID = i < 30 ? "mw" : "tg",
                                          .market = f.texts.keep("Market 表\x07 " + std::string(i, 'm')),
                                          .selection = f.texts.keep("Selection " + std::to_string(i) + std::string(i, 's')),
                                          .state = i % 7 == 0 ? "suspended" : "active"}));
             }
             odds.rows.push_back(contract("k1:yes:bid:0", "bid:0", "0.41"));
             odds.rows.push_back(contract("k1:yes:ask:0", "ask:0", "0.43"));
             odds.missing = {{"4", "1004", "football", "other", "A gap \x1b[31m" + std::string(150, 'g')}};
             f.toOdds(std::move(rows), std::move(odds));
             // Paging down moves the window off the first rows, so the scrolled drawing is tested
             // and not just the top of the list.
             f.press({"pgdown", "pgdown", "down"});
         }},
        {"odds, awaiting the refresh's confirmation",
         [](browserFixture& f) {
             f.toOdds(f.texts.matches(0, 1));
             f.act("r");
         }},
        {"odds, stopped",
         [](browserFixture& f) {
             f.toOdds(f.texts.matches(0, 1), oddsUpdate{.rows = {row({})}, .state = "REST SNAPSHOT"});
             f.press("c");
         }},
        {"odds, nothing priced",
         [](browserFixture& f) {
             f.toOdds(f.texts.matches(0, 1), oddsUpdate{.rows = {row({.state = "suspended"})}, .state = "REST SNAPSHOT"});
         }},
        {"odds, finding a stream",
         [](browserFixture& f) {
             // The stream has to be scripted before toOdds(), since opening the odds is what asks
             // for it. It carries no updates, which leaves the screen without any prices to show.
             f.script->stream = streaming({});
             f.toOdds(f.texts.matches(0, 1));
         }},
    };
    return screens;
}

TEST(LiveView, EveryLineIsExactlyTheTerminalWidth) {
    // Neighbouring widths sit on both sides of the layout changes: 39 and 40 for matches and
    // coverage, 43 and 44 for fixture sports, 51 and 52 for bookmakers and sports. The small
    // heights force headings and headers to be dropped, and 1x1 leaves room for almost nothing.
    const std::vector<std::pair<int, int>> sizes = {{1, 1},   {19, 40}, {20, 6},  {21, 7},   {30, 9},   {39, 12},
                                                    {40, 13}, {43, 14}, {44, 15}, {51, 16},  {52, 17},  {57, 18},
                                                    {58, 19}, {80, 24}, {81, 8},  {120, 40}, {200, 60}, {500, 200}};
    for (const bool color : {false, true}) {
        for (const bool ascii : {false, true}) {
            // Colour together with ascii is skipped, which leaves three combinations. With 18
            // sizes, each screen is drawn 54 times.
            if (color && ascii) continue;
            for (const auto& screen : everyScreen()) {
                for (const auto& [width, height] : sizes) {
                    // A new fixture for each size, because reaching a screen changes the script
                    // and the browser's state. The ascii flag is set before the screen is reached,
                    // so everything drawn on the way uses it too.
                    browserFixture f(width, height, color);
                    f.t.a.ascii = ascii;
                    screen.reach(f);
                    const auto where = fmt::format("{} at {}x{}, colour {}, ascii {}", screen.name, width, height, color, ascii);
                    // An assertion and not an expectation: the first bad line ends the test, and
                    // the message names the screen, size and mode instead of repeating the failure
                    // for every other size.
                    ASSERT_TRUE(console::testing::fitsTheTerminal(f.m->View(), width, height, color, ascii)) << where;
                }
            }
        }
    }
}

TEST(LiveView, TheBookmakerList) {
    browserFixture f;
    f.open();
    EXPECT_THAT(trimmed(f), ElementsAre("", "   Choose a bookmaker", "   3 with workspace access · 2 on paid plan",
                                        twoColumns("   ", "BOOKMAKER", 43, "REGION"), twoColumns(" › ", "Pinnacle", 43, "Global"),
                                        twoColumns("   ", "Tradewell Exchange", 43, "United Kingdom"),
                                        twoColumns("   ", "Meridian Sports", 43, "Europe"), "", "", "", "", "", "", "", "", "",
                                        "", "", "", ""));
    // "r" "Reload access" does not fit beside the others at 80 columns.
    EXPECT_EQ(f.screen()[23],
              support::padRight(" Enter  Choose book   ↑↓  Select   /  Filter", 80 - 20) + " Esc  Back   ?  Keys");
    // The right-hand keys take 20 cells, which leaves 60 at 80 columns. The three left-hand hints
    // take 44 and "r  Reload access" with its gap another 19, making 63, so it is dropped. At 100
    // columns there are 80 cells and it appears.
    f.resize(100, 24);
    EXPECT_EQ(f.screen()[23], support::padRight(" Enter  Choose book   ↑↓  Select   /  Filter   r  Reload access", 100 - 20) +
                                  " Esc  Back   ?  Keys");
}

TEST(LiveView, ThirtyBookmakersInTwentyRowsShowAWindowAndItsPosition) {
    browserFixture f;
    auto d = manyBooks(30);
    d.purchased = 0;
    f.script->directory = d;
    f.open();
    const auto book = [](std::string_view lead, int n) {
        return twoColumns(lead, "Bookmaker " + std::to_string(n), 43, "Region " + std::to_string(n));
    };
    auto lines = trimmed(f);
    // The 20 body lines are a blank, the title, the subtitle, the column header, 15 rows and the
    // position line. The size is asserted first because the lines are then read by index.
    ASSERT_EQ(lines.size(), 20U);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "   Choose a bookmaker");
    EXPECT_EQ(lines[2], "   30 with workspace access");
    EXPECT_EQ(lines[3], twoColumns("   ", "BOOKMAKER", 43, "REGION"));
    EXPECT_EQ(lines[4], book(" › ", 1));
    EXPECT_EQ(lines[18], book("   ", 15));
    EXPECT_EQ(lines[19], "   1–15 of 30");

    // The window moves only as far as needed to show the selection, so book 20 becomes the last of
    // 15 rows and the first is 20 - 15 + 1 = 6. The index is set directly, and the window follows
    // at the next drawing.
    f.browser().index = 19;
    lines = trimmed(f);
    EXPECT_EQ(lines[4], book("   ", 6));
    EXPECT_EQ(lines[18], book(" › ", 20));
    EXPECT_EQ(lines[19], "   6–20 of 30");

    // Two pages down from book 20 would run past the end. The selection stops at book 30 and the
    // window at the last full 15 rows, 16 to 30.
    f.press("pgdown");
    f.press("pgdown");
    EXPECT_EQ(trimmed(f)[19], "   16–30 of 30");
    EXPECT_EQ(trimmed(f)[18], book(" › ", 30));
}

TEST(LiveView, TheMatchListAtEightyAndFiftyColumns) {
    browserFixture f;
    f.toMatches({f.texts.match(1, "Arsenal", "Chelsea", 0)}, "c2");
    auto lines = trimmed(f);
    EXPECT_EQ(lines[1], "   Pinnacle / Football");
    EXPECT_EQ(lines[2], "   Upcoming matches");
    EXPECT_EQ(lines[3], "   1 match loaded · n loads the next page (up to 1 credit)");
    // Split at 48 (three fifths): a 43-column name, a 30-column detail.
    EXPECT_EQ(lines[4], twoColumns("   ", "MATCH", 43, "START (UTC) / COMPETITION"));
    // The detail is cut to exactly 30 cells: 16 for the date and time, 3 for the separator, 10
    // letters of the competition and the ellipsis.
    EXPECT_EQ(lines[5], twoColumns(" › ", "Arsenal vs Chelsea", 43, "Mar 07 18:30 UTC · Premier Le…"));
    // find() counts bytes, which equal cells only while the text before the match is plain ASCII.
    // The header row has no marker, so it is used here instead of the selected row, whose "›"
    // takes three bytes.
    EXPECT_EQ(body(f)[4].find("START"), 48U);

    // Split at 34 (width - 16), the date and time alone.
    f.resize(50, 24);
    // The subtitle is 55 cells plus its indent and no longer fits on one line, so the header and
    // the rows sit one line lower than at 80 columns. The name column is 34 - 3 - 2 = 29.
    lines = trimmed(f);
    EXPECT_EQ(lines[5], twoColumns("   ", "MATCH", 29, "START (UTC)"));
    EXPECT_EQ(lines[6], twoColumns(" › ", "Arsenal vs Chelsea", 29, "Mar 07 18:30"));
    EXPECT_EQ(body(f)[5].find("START"), 34U);
}

TEST(LiveView, SingleColumnsBelowTheStagesWidths) {
    const auto bookmakers = [](browserFixture& f) { f.open(); };
    const auto matches = [](browserFixture& f) { f.toMatches(f.texts.matches(0, 3)); };
    const auto fixtureSports = [](browserFixture& f) { f.open(true); };
    const auto sports = [](browserFixture& f) {
        f.open();
        f.browser().index = 2;
        f.act("enter");
        f.press("down");
    };
    // Each pair gives the last width with one column and the first with two. The name widths
    // follow from the split less 5: matches at 40 split at 40 - 16 = 24, giving 19; bookmakers at
    // 52 split at three fifths, 31, giving 26; fixture sports at 44 split at 44 - 22 = 22, giving
    // 17.
    const struct {
        std::string name;
        std::function<void(browserFixture&)> reach;
        int width;
        std::string highlighted;
    } cases[] = {
        {"matches at 39", matches, 39, " › Home 0 vs Away 0"},
        {"matches at 40", matches, 40, twoColumns(" › ", "Home 0 vs Away 0", 19, "Mar 07 19:30")},
        {"bookmakers at 51", bookmakers, 51, " › Pinnacle"},
        {"bookmakers at 52", bookmakers, 52, twoColumns(" › ", "Pinnacle", 26, "Global")},
        {"sports at 51", sports, 51, " › Tennis"},
        {"sports at 52", sports, 52, twoColumns(" › ", "Tennis", 26, "Fixtures only")},
        {"fixture sports at 43", fixtureSports, 43, " › Football"},
        {"fixture sports at 44", fixtureSports, 44, twoColumns(" › ", "Football", 17, "3 bookmakers")},
        {"coverage at 39",
         [](browserFixture& f) {
             f.toMatches(f.texts.matches(0, 3));
             f.script->coverage = std::vector<cli::bookCoverage>{{"4", "football", "available", 6}};
             f.act("a");
             f.finish();
         },
         39, " › Pinnacle"},
        {"coverage at 40",
         [](browserFixture& f) {
             f.toMatches(f.texts.matches(0, 3));
             f.script->coverage = std::vector<cli::bookCoverage>{{"4", "football", "available", 6}};
             f.act("a");
             f.finish();
         },
         40, twoColumns(" › ", "Pinnacle", 15, "6 matches")},
    };
    for (const auto& c : cases) {
        browserFixture f(c.width, 24);
        c.reach(f);
        const auto lines = trimmed(f);
        // The highlighted row is found by its marker and not by a fixed index, since the lines
        // above it differ between screens and widths. The assertion after it keeps an absent
        // marker from dereferencing end().
        const auto row = std::ranges::find_if(lines, [](const std::string& line) { return line.starts_with(" › "); });
        ASSERT_NE(row, lines.end()) << c.name;
        EXPECT_EQ(*row, c.highlighted) << c.name;
    }
}

TEST(LiveView, FindFixturesAtItsNarrowWidths) {
    browserFixture f(43, 24);
    f.open(true);
    auto lines = trimmed(f);
    EXPECT_EQ(lines[1], "   Choose a sport");
    EXPECT_EQ(lines[2], "   3 bookmakers") << "the highlighted sport's access under the heading";
    EXPECT_EQ(lines[5], " › Football");

    f.resize(44, 24);
    lines = trimmed(f);
    EXPECT_EQ(lines[2], "   A fixture lookup can use 1 credit.");
    EXPECT_EQ(lines[3], twoColumns("   ", "SPORT", 17, "WORKSPACE ACCESS"));
    EXPECT_EQ(lines[4], twoColumns(" › ", "Football", 17, "3 bookmakers"));
    EXPECT_EQ(body(f)[3].find("WORKSPACE"), 22U) << "split at width - 22";

    // Three fifths of 58 is 34.8, rounded down to 34, while width - 22 would give 36. The expected
    // position therefore tells the two rules apart.
    f.resize(58, 24);
    EXPECT_EQ(body(f)[3].find("WORKSPACE"), 34U) << "split at three fifths";
}

TEST(LiveView, TheSubtitleOfTheMatchList) {
    const struct {
        std::string name;
        std::vector<cli::fixtureRow> rows;
        std::string cursor;
        bool fixturesOnly;
        std::string subtitle;
    } cases[] = {
        {"more to load", fixtureTexts().matches(0, 0), "c2", false, "0 matches loaded · n loads the next page (up to 1 credit)"},
        {"all loaded", {}, "", false, ""},
        {"fixtures only without rows", {}, "", true, "Fixtures only"},
        {"fixtures only with more", {}, "c2", true, "Fixtures only · 0 matches loaded · n loads the next page (up to 1 credit)"},
    };
    for (const auto& c : cases) {
        browserFixture f(120, 30);
        f.open();
        if (c.fixturesOnly) {
            f.browser().index = 2;
            f.act("enter");
            f.press("down");
        } else {
            f.act("enter");
        }
        // The page is queued after the sport is highlighted but before the enter that requests it;
        // finish() then delivers the case's rows and cursor.
        f.script->pages.push_back({liveFixtures{c.rows, c.cursor, {}, {}}, std::nullopt});
        f.act("enter");
        f.finish();
        const auto lines = trimmed(f);
        if (c.subtitle.empty()) {
            EXPECT_EQ(lines[3], "   No eligible pregame fixtures for this bookmaker and sport.") << c.name;
        } else {
            EXPECT_EQ(lines[3], "   " + c.subtitle) << c.name;
        }
    }
    // Rows without a cursor are the remaining combination: nothing more can be loaded, so the
    // subtitle gives the cost of a read instead of the n key.
    browserFixture f(120, 30);
    f.toMatches(f.texts.matches(0, 2));
    EXPECT_EQ(trimmed(f)[3], "   2 matches loaded · Each read uses up to 1 credit");
}

TEST(LiveView, AnEmptyListSaysWhy) {
    browserFixture f;
    f.toMatches({});
    // The entry's own text is "ignored" because a source timeout has a fixed sentence. On an empty
    // list that sentence also gains the advice to reload or check other books.
    f.browser().fixtures.missing = {{"4", "1004", "football", "source_timeout", "ignored"}};
    EXPECT_THAT(trimmed(f), ElementsAre("", "   Pinnacle / Football", "   Upcoming matches",
                                        "   The feed did not respond in time. Reload or check other books.",
                                        "   Checking other books uses up to 1 credit.", "", "", "", "", "", "", "", "", "", "",
                                        "", "", "", "", ""));
    EXPECT_EQ(f.screen()[23], support::padRight(" a  Other books   r  Reload", 80 - 20) + " Esc  Back   ?  Keys");

    f.browser().fixtures.missing.clear();
    EXPECT_EQ(trimmed(f)[3], "   No eligible pregame fixtures for this bookmaker and sport.");

    // A notice takes the place of the general sentence, while the line about the cost of checking
    // other books stays below it.
    f.browser().notice = "Fixtures changed during pagination. Press r to reload the list.";
    EXPECT_EQ(trimmed(f)[3], "   Fixtures changed during pagination. Press r to reload the list.");
    EXPECT_EQ(trimmed(f)[4], "   Checking other books uses up to 1 credit.");

    f.browser().notice.clear();
    // Once a filter is typed, the list is empty because of the filter and not the feed, so both
    // the reason and the offer to check other books give way to one sentence.
    f.press("/");
    f.type("x");
    EXPECT_THAT(f.screenText(), HasSubstr("   No matches for this filter."));
    EXPECT_THAT(f.screenText(), Not(HasSubstr("Checking other books")));
}

TEST(LiveView, ACoverageGapAboveALoadedList) {
    browserFixture f(120, 30);
    f.toMatches(f.texts.matches(0, 2));
    // Timeout and unavailable codes have fixed sentences, even when the entry carries text such as
    // "late". Another code shows the entry's own text, as for not_entitled, and an empty text
    // falls back to the general sentence.
    const struct {
        cli::missingEntry entry;
        std::string sentence;
    } cases[] = {
        {{"4", "", "football", "source_timeout", "late"}, "The feed did not respond in time."},
        {{"4", "", "football", "source_unavailable", ""}, "The feed could not be verified."},
        {{"4", "", "football", "not_entitled", "Bookmaker 4 is not in your plan."}, "Bookmaker 4 is not in your plan."},
        {{"4", "", "football", "feed_timeout", ""}, "Current coverage is unavailable."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(coverageMessage(c.entry), c.sentence);
        f.browser().fixtures.missing = {c.entry};
        EXPECT_EQ(trimmed(f)[4], "   " + c.sentence) << "no \"Reload\" while rows are listed";
    }
}

TEST(LiveView, AsciiWithoutColourKeepsTheColumnsAligned) {
    browserFixture f;
    f.t.a.ascii = true;
    f.toMatches(f.texts.matches(0, 3));
    f.press("down");
    const auto lines = body(f);
    EXPECT_TRUE(lines[5].starts_with("   Home 0 vs Away 0")) << lines[5];
    EXPECT_TRUE(lines[6].starts_with(" > Home 1 vs Away 1")) << lines[6];
    for (std::size_t i = 4; i <= 7; ++i) EXPECT_EQ(lines[i].find_first_not_of(' ', 47), 48U) << lines[i];
}

TEST(LiveView, ColoursOfTheRows) {
    browserFixture f(80, 24, true);
    f.open(true);
    // These are the lines of the whole screen with their styles, so each index is two higher than
    // in body(): the column header is 5 and the first row 6.
    const auto lines = splitLines(f.m->View());
    // Builds the exact escape sequence a line must begin with. Only the start of each line is
    // compared, so a style change later in the line goes unnoticed.
    const auto style = [](support::rgb fg, support::rgb bg, bool bold) {
        std::string out;
        support::appendStyleSequence(out, support::colorDepth::trueColor, fg, bg, bold);
        return out;
    };
    namespace palette = console::palette;
    // Column header, selected row, an odd and an even row, the sport without access.
    EXPECT_TRUE(lines[5].starts_with(style(palette::muted, palette::panel, true))) << lines[5];
    EXPECT_TRUE(lines[6].starts_with(style(palette::signal, palette::signalShade, true))) << lines[6];
    EXPECT_TRUE(lines[7].starts_with(style(palette::ink, palette::canvas, false))) << lines[7];
    EXPECT_TRUE(lines[8].starts_with(style(palette::muted, palette::canvas, false))) << lines[8];
    // Moving the selection uncovers the first row's own background. It is the panel shade, while
    // the second row was on canvas, which shows the alternating stripes.
    f.press("down");
    const auto moved = splitLines(f.m->View());
    EXPECT_TRUE(moved[6].starts_with(style(palette::ink, palette::panel, false))) << moved[6];

    // A notice is accent while its read runs, caution after.
    f.act("r");
    EXPECT_TRUE(splitLines(f.m->View())[5].starts_with(style(palette::accent, palette::canvas, false)));
    // The failure is scripted after the read has started and before finish() delivers it. The
    // notice stays on the same line and only its colour changes.
    f.script->directory = support::failure("API request failed or timed out");
    f.finish();
    EXPECT_TRUE(splitLines(f.m->View())[5].starts_with(style(palette::caution, palette::canvas, false)));
}

TEST(LiveView, AShortBodyDropsTheHeadingBlankAndThenTheSubtitle) {
    browserFixture f(80, 10);
    // Ten lines leave a body of six, exactly the title, subtitle, header and three rows, so the
    // leading blank is the first to go. At nine lines the subtitle goes as well, and all three
    // books stay visible.
    f.open();
    const auto full = trimmed(f);
    ASSERT_EQ(full.size(), 6U);
    EXPECT_EQ(full[0], "   Choose a bookmaker");
    EXPECT_EQ(full[1], "   3 with workspace access · 2 on paid plan");
    EXPECT_EQ(full[5], twoColumns("   ", "Meridian Sports", 43, "Europe"));
    f.resize(80, 9);
    EXPECT_THAT(trimmed(f), ElementsAre("   Choose a bookmaker", twoColumns("   ", "BOOKMAKER", 43, "REGION"),
                                        twoColumns(" › ", "Pinnacle", 43, "Global"),
                                        twoColumns("   ", "Tradewell Exchange", 43, "United Kingdom"),
                                        twoColumns("   ", "Meridian Sports", 43, "Europe")));
    // Without room for a header, one row and its position.
    f.resize(80, 7);
    EXPECT_THAT(trimmed(f), ElementsAre("   Choose a bookmaker", twoColumns(" › ", "Pinnacle", 43, "Global"), "   1–1 of 3"));
    // One row left under the title: that row, without a position.
    f.resize(80, 6);
    EXPECT_THAT(trimmed(f), ElementsAre("   Choose a bookmaker", twoColumns(" › ", "Pinnacle", 43, "Global")));
}

TEST(LiveView, AFilterFieldShowsTheEndOfWhatIsTyped) {
    browserFixture f(30, 24);
    f.open();
    f.press("/");
    // At 30 columns the field holds 16 cells, so the first ten letters scroll out and k to z
    // remain. The indent and label take 11 cells and the caret 1, which leaves two blanks; they
    // are part of the check because body() does not trim.
    f.type("abcdefghijklmnopqrstuvwxyz");
    // The last width - 14 cells of the filter, then the caret.
    EXPECT_EQ(body(f)[4], "   Filter  klmnopqrstuvwxyz▏  ");
}

}  // namespace
}  // namespace brevanta::live::testing
