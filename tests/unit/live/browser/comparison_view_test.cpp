// The comparison stage's screen: the reference input, the two sides as panes from 96
// columns and as tabs below, the scrolled window and its footer, each side's status,
// the painting of tabs and panes, and every line exactly the terminal's width.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "live/browser/comparison_view.hpp"
#include "live/browser/odds_lines.hpp"
#include "unit/live/browser/compare_fixture.hpp"

namespace brevanta::live::testing {
namespace {

using console::testing::fitsTheTerminal;
using console::testing::stripStyles;
using support::padRight;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace palette = console::palette;

// Takes the style sequences out of each line but keeps its padding, so the expectations compare
// text and columns whether or not the fixture has colour on.
std::vector<std::string> plain(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(stripStyles(line));
    return out;
}

// Drops trailing spaces for expectations that don't pin the padding. The leading indent stays, so
// the three cells before the text are still checked.
std::string trimmed(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// The cells before the pane separator; -1 without one.
int separatorAt(const std::string& line) {
    // find gives a byte offset, while the panes are measured in cells. The prefix is therefore
    // measured with displayWidth, which keeps a multi-byte character such as "›" from shifting the
    // result.
    const auto at = line.find("│");
    return at == std::string::npos ? -1 : support::displayWidth(line.substr(0, at));
}

TEST(ComparisonWidths, TwoPanesFrom96Columns) {
    // From 96 columns one cell goes to the separator and the rest is halved, the odd cell going to
    // the right: 96 - 1 = 95 gives 47 and 48, 97 - 1 = 96 gives 48 and 48. Below that only one
    // side shows at a time, so both widths are the whole terminal's.
    const struct {
        int width;
        paneWidths expected;
    } cases[] = {{1, {1, 1}}, {60, {60, 60}}, {95, {95, 95}}, {96, {47, 48}}, {97, {48, 48}}, {200, {99, 100}}};
    for (const auto& c : cases) EXPECT_EQ(comparisonWidths(c.width), c.expected) << c.width;
}

TEST(ComparisonView, TheReferenceInput) {
    // The body is asked for ten lines and the content fills seven, so the expected list ends in
    // three blank ones: the renderer pads to the height it is given.
    compareFixture f(80, 24);
    auto& b = f.toCompare();
    f.paste("c1_abc");
    const auto body = plain(renderComparedOdds(*f.m, b, 80, 10));
    std::vector<std::string> shown;
    for (const auto& line : body) shown.push_back(trimmed(line));
    EXPECT_THAT(shown, ElementsAre("", "   Pinnacle / Football", "   Compare bookmakers", "   Home 0 vs Away 0",
                                   "   Paste another bookmaker’s fixture reference from Find fixtures.", "   Reference  c1_abc▏",
                                   "   Comparing uses up to 4 credits.", "", "", ""));

    // Only the end of a long reference shows, in max(width - 16, 1) cells; the help
    // wraps over two lines at this width.
    b.compareRef = "c1_" + std::string(60, 'a') + "0123456789";
    EXPECT_EQ(plain(renderComparedOdds(*f.m, b, 40, 10))[6], "   Reference  " + std::string(14, 'a') + "0123456789▏ ");

    // A refused reference's notice comes under the input, in caution.
    f.t.a.color = true;
    b.compareRef = "c2_other";
    f.act("enter");
    const auto painted = renderComparedOdds(*f.m, b, 80, 10);
    EXPECT_EQ(painted[7], console::contentLine(f.m->style(), "Paste a different bookmaker's full fixture reference.", 80,
                                               palette::caution, false));
}

TEST(ComparisonView, WhileReadingOnlyTheNoticeShows) {
    compareFixture f(80, 24, true);
    auto& b = f.toCompare();
    // A result is queued for the read that enter starts, but f.finish() is not called, so the
    // screen is drawn while the browser is still waiting.
    f.script->comparisons.push_back(f.compared({}, {}));
    f.paste("c1_abc");
    f.act("enter");
    // In this six-line body the lines stand one higher than in the ten-line one of the reference
    // input: the fixture is at index 2 instead of 3.
    const auto painted = renderComparedOdds(*f.m, b, 80, 6);
    const auto s = f.m->style();
    EXPECT_THAT(plain(painted)[2], HasSubstr("Home 0 vs Away 0"));
    // The progress notice is painted in accent, unlike a refusal, which is painted in caution.
    // Comparing the painted line is what tells the two apart.
    EXPECT_EQ(painted[3],
              console::contentLine(s, "Verifying both fixtures and reading current odds…", 80, palette::accent, false));
    EXPECT_THAT(plain(painted)[4], Not(HasSubstr("Reference")));
}

TEST(ComparisonView, PanesFrom96ColumnsAndTabsBelow) {
    // The last width with tabs and the first with panes, over the same comparison: two quotes on
    // the left and three on the right, so a status line shows which side it belongs to.
    for (const int width : {95, 96}) {
        SCOPED_TRACE(width);
        compareFixture f(width, 30);
        auto& b = f.toCompare();
        // Bookmaker 7 is not in the directory: its id stands for its name.
        f.compare(f.compared(f.selections(2), f.selections(3), true, "7"));
        const auto lines = plain(renderComparedOdds(*f.m, b, width, 20));
        ASSERT_EQ(lines.size(), 20U);
        EXPECT_EQ(trimmed(lines[3]), "   Verified fixture match");
        if (width == 96) {
            EXPECT_EQ(lines[4], padRight("   Pinnacle", 47) + "│" + padRight("   7", 48));
            EXPECT_EQ(lines[5], padRight("   Home 0 vs Away 0", 47) + "│" + padRight("   Home 0 vs Away 0", 48));
            EXPECT_EQ(lines[6], padRight("   2 quotes", 47) + "│" + padRight("   3 quotes", 48));
            // The separator runs down to the last line, also beside the blank lines below the
            // shorter table. A side that was not padded to its pane's width would move it.
            for (std::size_t i = 4; i < lines.size(); ++i) EXPECT_EQ(separatorAt(lines[i]), 47) << "line " << i;
            // The odds tables are laid out for their panes.
            EXPECT_EQ(lines[8], padRight("   " + oddsLines(b.comparison->leftOdds.rows, 41, now)[1].text, 47) + "│" +
                                    padRight("   " + oddsLines(b.comparison->rightOdds.rows, 42, now)[1].text, 48));
            // With both sides on screen there is nothing to switch, so tab leaves the selected
            // side at 0.
            f.press("tab");
            EXPECT_EQ(b.compareSide, 0);
        } else {
            // The tab row splits the 95 columns into 47 and 48 with no separator between them. The
            // lines below it belong to the selected side alone, here the left one with its two
            // quotes.
            EXPECT_EQ(lines[4], padRight("  › Pinnacle", 47) + padRight("    7", 48));
            EXPECT_EQ(trimmed(lines[5]), "   Home 0 vs Away 0");
            EXPECT_EQ(trimmed(lines[6]), "   2 quotes");
            for (const auto& line : lines) EXPECT_EQ(separatorAt(line), -1) << line;
            // Below 96 columns the same key moves the marker to the other tab, and the status and
            // odds lines change with it.
            f.press("tab");
            const auto switched = plain(renderComparedOdds(*f.m, b, width, 20));
            EXPECT_EQ(switched[4], padRight("    Pinnacle", 47) + padRight("  › 7", 48));
            EXPECT_EQ(trimmed(switched[6]), "   3 quotes");
            // The shown side has the whole width, so its table is laid out for 95 - 6 = 89 cells.
            EXPECT_EQ(trimmed(switched[7]), trimmed("   " + oddsLines(b.comparison->rightOdds.rows, 89, now)[0].text));
        }
    }
}

TEST(ComparisonView, TheWindowAndItsFooter) {
    // 30 odds lines on the left (a column header, a market heading and 28 selections),
    // 5 on the right. Above the panes: a blank line, the trail, the title and the
    // verdict, and below 96 columns the tab row.
    const struct {
        int width, height, index;
        std::string footer;  // empty: none
    } cases[] = {
        {96, 16, 0, "Rows 1–8 of 30"},
        {96, 16, 5, "Rows 6–13 of 30"},
        {96, 16, 29, "Rows 23–30 of 30"},
        {96, 9, 0, "Rows 1–1 of 30"},
        {96, 8, 0, ""},
        {96, 36, 0, "Rows 1–28 of 30"},
        {96, 37, 0, ""},
        {95, 15, 0, "Rows 1–7 of 30"},
        {95, 15, 40, "Rows 24–30 of 30"},
    };
    for (const auto& c : cases) {
        const auto where = fmt::format("{}x{} from {}", c.width, c.height, c.index);
        compareFixture f(c.width, 40);
        auto& b = f.toCompare();
        f.compare(f.compared(f.selections(28), f.selections(3)));
        // The index is set directly, past the end in the last case. The window must stop at its
        // last full page: with 7 rows shown, index 40 gives rows 24–30, and with 8 rows index 29
        // gives 23–30.
        b.index = c.index;
        const auto lines = plain(renderComparedOdds(*f.m, b, c.width, c.height));
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.height)) << where;
        const auto odds = oddsLines(b.comparison->leftOdds.rows, comparisonWidths(c.width).left - 6, now);
        // The cases count on 30 lines. If the table's layout changes, this fails first, ahead of
        // the footers that depend on it.
        ASSERT_EQ(odds.size(), 30U);
        if (c.footer.empty()) {
            for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr("Rows "))) << where;
            continue;
        }
        EXPECT_EQ(trimmed(lines.back()), "   " + c.footer) << where;
        // The window ends right above the footer and begins at the first row it names.
        const int first = std::stoi(c.footer.substr(5)) - 1;
        // The first odds line's position, the same for panes and tabs. starts_with is used below
        // because at 96 columns the right pane follows on the same line.
        const std::size_t top = 7;
        EXPECT_TRUE(lines[top].starts_with("   " + odds[static_cast<std::size_t>(first)].text)) << where << ": " << lines[top];
        const int last = std::stoi(c.footer.substr(c.footer.find("–") + 3));
        EXPECT_TRUE(lines[lines.size() - 2].starts_with("   " + odds[static_cast<std::size_t>(last - 1)].text)) << where;
    }
}

TEST(ComparisonView, EachSidesStatus) {
    // Rows without a price, as a suspended market has them. They still count as quotes in the
    // status.
    const auto unpriced = [](compareFixture& f, int n) {
        auto rows = f.selections(n);
        for (auto& r : rows) {
            r.Value = "";
            r.State = "suspended";
        }
        return rows;
    };
    const struct {
        std::string name;
        std::function<oddsUpdate(compareFixture&)> odds;
        std::string status;
    } cases[] = {
        {"an unverified feed with prices",
         [](compareFixture& f) {
             // The gap is reported ahead of the rows: two quotes came, yet the status is neither
             // their count nor the gap's own detail "x".
             return oddsUpdate{.rows = f.selections(2), .missing = {{"4", "1004", "football", "source_unavailable", "x"}}};
         },
         "The feed could not be verified."},
        {"a feed that timed out",
         [](compareFixture&) {
             return oddsUpdate{.missing = {{"4", "", "", "source_timeout", ""}}};
         },
         "The feed did not respond in time."},
        {"another gap with its detail",
         [](compareFixture&) {
             // The timeout sentence belongs to source_timeout. This state also names a timeout,
             // but it falls to the general rule and shows the detail that came with it.
             return oddsUpdate{.missing = {{"4", "", "", "feed_timeout", "Quotes expired."}}};
         },
         "Quotes expired."},
        {"another gap without detail",
         [](compareFixture&) {
             // With neither a sentence for its state nor a detail, a gap gets the general text, so
             // the status line is not left blank.
             return oddsUpdate{.missing = {{"4", "", "", "partial", ""}}};
         },
         "Current coverage is unavailable."},
        {"no rows", [](compareFixture&) { return oddsUpdate{}; }, "No current prices"},
        {"one row", [](compareFixture& f) { return oddsUpdate{.rows = f.selections(1)}; }, "1 quote"},
        {"five rows, none priced", [&](compareFixture& f) { return oddsUpdate{.rows = unpriced(f, 5)}; }, "5 quotes"},
        {"the first page of more", [](compareFixture& f) { return oddsUpdate{.rows = f.selections(3), .more = true}; },
         "3 quotes on the first page"},
    };
    for (const auto& c : cases) {
        compareFixture f(96, 30);
        auto& b = f.toCompare();
        f.compare(f.compared({}, {}, true, "12"));
        // The right side is replaced once the comparison is in place, so a case decides nothing
        // but that side's status. The left stays empty and must keep its own status throughout.
        b.comparison->rightOdds = c.odds(f);
        const auto [left, right] = comparisonPanes(*f.m, b, 96);
        EXPECT_EQ(right.status, c.status) << c.name;
        EXPECT_EQ(right.book, "Meridian Sports") << c.name;
        EXPECT_EQ(left.book, "Pinnacle") << c.name;
        EXPECT_EQ(left.status, "No current prices") << c.name;
        EXPECT_THAT(plain(renderComparedOdds(*f.m, b, 96, 12))[6], HasSubstr("│   " + c.status)) << c.name;
    }
}

TEST(ComparisonView, TheVerdict) {
    for (const bool verified : {true, false}) {
        // Colour is on because the palette is part of what is checked: a verified match is painted
        // in signal, a manual comparison in caution. Both sides are empty, so the verdict does not
        // depend on having prices.
        compareFixture f(60, 30, true);
        auto& b = f.toCompare();
        f.compare(f.compared({}, {}, verified));
        const std::string text = verified ? "Verified fixture match" : "Manual comparison · Fixture link unverified";
        EXPECT_EQ(renderComparedOdds(*f.m, b, 60, 12)[3],
                  console::contentLine(f.m->style(), text, 60, verified ? palette::signal : palette::caution, false));
    }
}

TEST(ComparisonView, TabsArePaintedBySelection) {
    const struct {
        bool selected, ascii;
        std::string expected;
    } cases[] = {
        {false, false, "    Harbor Odds       "},
        {true, false, "  › Harbor Odds       "},
        {true, true, "  > Harbor Odds       "},
    };
    for (const auto& c : cases) {
        // The escape byte in the name becomes a space, and the tab keeps its 22 cells: 4 for the
        // marker or its blank, 11 for the name and 7 of padding. The marker's place is kept when
        // the tab is not selected, so switching does not move the name.
        EXPECT_EQ(compareTab({false, c.ascii}, "Harbor\x1bOdds", 22, c.selected), c.expected) << c.expected;
    }
    const console::screenStyle s{true, false};
    EXPECT_EQ(compareTab(s, "7", 10, false), console::paint(s, "    7", 10, palette::muted, palette::panel, false));
    EXPECT_EQ(compareTab(s, "7", 10, true), console::paint(s, "  › 7", 10, palette::signal, palette::signalShade, true));
}

TEST(ComparisonView, APaneStripesFromItsFirstShownLine) {
    const console::screenStyle s{true, false};
    const std::vector<oddsLine> lines = {{"a", oddsLineRow}, {"b", oddsLineRow}, {"c", oddsLineRow}, {"d", oddsLineRow}};
    // Three lines are shown from index 1. The stripes count from the first line shown, so "b" gets
    // the panel background, "c" the canvas and "d" the panel again. Counted from the start of the
    // table, "b" would have the canvas. The escape byte in the bookmaker's name becomes a space
    // here too.
    const auto pane = renderComparePane(s, 30, 3, 1, true, "Pin\x1bnacle", "Home vs Away", "4 quotes", lines);
    EXPECT_THAT(pane, ElementsAre(console::paint(s, "   Pin nacle", 30, palette::accent, palette::panel, true),
                                  console::contentLine(s, "Home vs Away", 30, palette::ink, true),
                                  console::contentLine(s, "4 quotes", 30, palette::muted, false),
                                  console::paint(s, "   b", 30, palette::ink, palette::panel, false),
                                  console::paint(s, "   c", 30, palette::ink, palette::canvas, false),
                                  console::paint(s, "   d", 30, palette::ink, palette::panel, false)));
    // Scrolled past the end, the pane shows no lines rather than the last ones.
    const auto past = renderComparePane(s, 30, 2, 4, false, "", "Home vs Away", "4 quotes", lines);
    const std::string blank = console::paint(s, "", 30, palette::ink, palette::canvas, false);
    // The bookmaker line is switched off in this call, as below the tab row, so the fixture comes
    // first. Styles are stripped before comparing, so the background of the blank lines is not
    // pinned.
    EXPECT_THAT(plain(past), ElementsAre(stripStyles(console::contentLine(s, "Home vs Away", 30, palette::ink, true)),
                                         stripStyles(console::contentLine(s, "4 quotes", 30, palette::muted, false)),
                                         stripStyles(blank), stripStyles(blank)));
}

TEST(ComparisonView, NarrowAndShortTerminals) {
    compareFixture f(30, 8);
    auto& b = f.toCompare();
    // The longer, unverified verdict is used because it wraps at this width: 30 - 6 = 24 cells
    // hold "Manual comparison ·" but not the whole text.
    f.compare(f.compared(f.selections(4), f.selections(1), false, "7"));
    // The eight lines are used up by the blank line, the trail, the title, two lines of verdict,
    // the tab row, the fixture and the status. No room is left for odds or a footer, although the
    // left side has four quotes.
    const auto lines = plain(renderComparedOdds(*f.m, b, 30, 8));
    EXPECT_THAT(lines,
                ElementsAre(padRight("", 30), padRight("   Pinnacle / Football", 30), padRight("   Compare bookmakers", 30),
                            padRight("   Manual comparison ·", 30), padRight("   Fixture link unverified", 30),
                            padRight("  › Pinnacle", 15) + padRight("    7", 15), padRight("   Home 0 vs Away 0", 30),
                            padRight("   4 quotes", 30)));
    // Four lines: the title, the wrapped verdict and the tab row, cut to the height.
    EXPECT_THAT(plain(renderComparedOdds(*f.m, b, 30, 4)),
                ElementsAre(padRight("   Pinnacle / Football", 30), padRight("   Compare bookmakers", 30),
                            padRight("   Manual comparison ·", 30), padRight("   Fixture link unverified", 30)));
}

TEST(ComparisonView, EveryLineIsExactlyTheTerminalWidth) {
    // Sizes on both sides of the 96-column switch, terminals too small for the indent, and heights
    // both below and far above the content.
    const std::vector<std::pair<int, int>> sizes = {{1, 1},   {2, 3},  {5, 2},   {19, 40},  {20, 6},
                                                    {30, 7},  {46, 9}, {47, 12}, {80, 24},  {95, 14},
                                                    {96, 14}, {97, 5}, {120, 3}, {150, 40}, {500, 200}};
    const struct {
        std::string name;
        std::function<void(compareFixture&)> reach;
    } states[] = {
        {"input", [](compareFixture& f) { f.paste("c1_" + std::string(697, 'x')); }},
        {"reading",
         [](compareFixture& f) {
             // Left unfinished on purpose, so the sizes below are drawn during the read. The
             // refused state next to it does call finish, because its notice comes with the
             // answer.
             f.script->comparisons.push_back(f.compared({}, {}));
             f.paste("c1_other");
             f.act("enter");
         }},
        {"refused",
         [](compareFixture& f) {
             f.script->comparisons.push_back(std::unexpected(support::newError("Choose a different bookmaker.")));
             f.paste("c1_other");
             f.act("enter");
             f.finish();
         }},
        {"result, scrolled",
         [](compareFixture& f) {
             auto c = f.compared(f.selections(28), f.selections(3), false, "7");
             // The full-width letters take two cells each, so counting characters or bytes would
             // give a wrong width. The clear-screen sequence and the right-to-left override must
             // not disturb the line either.
             c.right.Participants = {{f.texts.keep("Ｈｏｍｅ\x1b[2J 全角"), "home"}, {f.texts.keep("Away\u202E"), "away"}};
             f.compare(std::move(c));
             f.browser().index = 7;
         }},
        {"result, right tab",
         [](compareFixture& f) {
             f.compare(f.compared(f.selections(3), f.selections(28)));
             f.browser().compareSide = 1;
             // An index past the 30 lines of the right side, kept through the resizes below, where
             // some heights show the whole table and others only a few of its lines.
             f.browser().index = 40;
         }},
    };
    for (const bool color : {false, true}) {
        for (const bool ascii : {false, true}) {
            // Colour together with ascii is left out, which leaves three styles. With five states
            // and fifteen sizes that is 225 screens.
            if (color && ascii) continue;
            for (const auto& state : states) {
                compareFixture f(80, 24, color);
                f.t.a.ascii = ascii;
                auto& b = f.toCompare();
                // The state is reached once at 80x24 and the same browser is then resized through
                // the list, so its scroll position, tab and input must hold up at sizes they were
                // not set at.
                state.reach(f);
                for (const auto& [width, height] : sizes) {
                    const auto where = fmt::format("{} at {}x{}, colour {}, ascii {}", state.name, width, height, color, ascii);
                    f.resize(width, height);
                    ASSERT_TRUE(fitsTheTerminal(f.m->View(), width, height, color, ascii)) << where;
                    // The stage is also drawn on its own at the full height, beyond the check of
                    // the whole screen. In the coloured pass these lines still carry their styles,
                    // which displayWidth must not count.
                    const auto body = renderComparedOdds(*f.m, b, width, height);
                    ASSERT_EQ(body.size(), static_cast<std::size_t>(height)) << where;
                    for (const auto& line : body) ASSERT_EQ(support::displayWidth(line), width) << where << ": " << line;
                }
            }
        }
    }
}

}  // namespace
}  // namespace brevanta::live::testing
