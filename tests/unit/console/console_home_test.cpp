/*
 * Drives the console's home screen with key presses and reads back the plain lines it draws. The
 * fixture signs in a workspace, and after that each press or paste goes through the model's
 * Update, which may return a command for the terminal loop; the tests inspect that command or run
 * it by hand. Covered are the command rail with its search and selection, the form for a fixture
 * reference, the shortcuts screen and the footer. Rows 0 and 1 hold the header and a rule and the
 * last two a rule and the footer, so body row n is lines[2 + n].
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/console/console_fixture.hpp"

namespace brevanta::console::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

TEST(ConsoleHome, EightyByTwentyFourShowsTheRailAloneWithTheCostNote) {
    consoleFixture f(80, 24);
    f.signIn();
    f.press({"down", "down"});  // "Get odds"
    const auto lines = f.screen();
    ASSERT_EQ(lines.size(), 24U);
    // The workspace name takes 13 cells with its margins, which leaves 67 of the 80 for the title.
    EXPECT_EQ(lines[0], padded(" ◆ BREVANTA   Commands", 67) + "  Acme Odds  ");
    std::string rule;
    // The rule character takes several bytes, so the string constructor that repeats one char
    // cannot build the line.
    for (int i = 0; i < 80; ++i) rule += "━";
    EXPECT_EQ(lines[1], rule);
    EXPECT_EQ(lines[22], rule);
    const std::vector<std::string> body(lines.begin() + 2, lines.begin() + 22);
    std::vector<std::string> expected = {"",
                                         "   COMMANDS",
                                         "   /  Find a command",
                                         "",
                                         "    Live odds",
                                         "    Find fixtures",
                                         "  › Get odds",
                                         "    Sports catalogue",
                                         "    Bookmaker catalogue",
                                         "    Workspace usage",
                                         "    Workspace coverage",
                                         "    Entitlements",
                                         "    Connect API key",
                                         "    Command reference",
                                         "    Up to 1 credit"};
    for (auto& line : expected) line = padded(line, 80);
    // The 20 body rows are compared whole, so anything drawn below the cost note would fail the
    // test.
    expected.resize(20, std::string(80, ' '));
    EXPECT_THAT(body, ElementsAreArray(expected));
    EXPECT_EQ(lines[23], padded(" Enter  Open   ↑↓  Select   /  Search", 80 - 18) + " q  Quit   ?  Keys");
}

// 35 + 1 + 84 = 120. The pane describes the selected entry, so moving the selection changes the
// right side of lines whose left side stays the same.
TEST(ConsoleHome, HundredTwentyColumnsAddTheDetailPane) {
    consoleFixture f(120, 24);
    f.signIn();
    auto lines = f.screen();
    // Rail 35 columns, the separator, the detail pane in the other 84.
    EXPECT_EQ(lines[2 + 1], padded("   COMMANDS", 35) + "│" + padded("   Live odds", 84));
    EXPECT_EQ(lines[2 + 2], padded("   /  Find a command", 35) + "│" +
                                padded("   Browse upcoming matches, follow prices, and compare bookmakers.", 84));
    EXPECT_EQ(lines[2 + 3], padded("", 35) + "│" + padded("", 84));
    EXPECT_EQ(lines[2 + 4], padded("  › Live odds", 35) + "│" + padded("   Bookmaker  /  Sport  /  Match  /  Odds", 84));
    EXPECT_EQ(lines[2 + 6], padded("    Get odds", 35) + "│" + padded("   Enter to browse current fixtures and odds", 84));

    f.press({"down", "down"});
    lines = f.screen();
    EXPECT_EQ(lines[2 + 4], padded("    Live odds", 35) + "│" + padded("   Up to 1 credit", 84));
    EXPECT_EQ(lines[2 + 5], padded("    Find fixtures", 35) + "│" + padded("   $ brevanta odds get --fixture <ref>", 84));
    // No cost note under the rail when the detail pane shows it.
    EXPECT_EQ(lines[2 + 14], padded("", 35) + "│" + padded("", 84));

    f.press({"down", "down", "down"});  // "Workspace usage": no cost
    lines = f.screen();
    EXPECT_THAT(lines[2 + 2], HasSubstr("│   Check your remaining credits and requests per minute."));
    EXPECT_THAT(lines[2 + 4], HasSubstr("│   $ brevanta account usage"));
}

// Below 20 columns or 6 rows the layout gives way to a single line cut or padded to the width: the
// 20-cell text loses its last letter at 19. A width of 0 is treated as 1. Quitting must still work
// here.
TEST(ConsoleHome, TooSmallATerminalShowsOneLine) {
    struct sizeCase {
        int width, height;
        std::string line;
    };
    const std::vector<sizeCase> cases = {
        {19, 40, "brevanta • q to qui"},
        {80, 5, padded("brevanta • q to quit", 80)},
        {1, 1, "b"},
        {0, 0, "b"},
    };
    for (const auto& c : cases) {
        consoleFixture f(c.width, c.height);
        f.signIn();
        EXPECT_THAT(f.screen(), ElementsAre(c.line)) << c.width << "x" << c.height;
        EXPECT_TRUE(isQuit(f.press("q")));
    }
}

// The words of a query may come in any order and any letter case, but an entry has to match them
// all. "account" finds entries whose labels lack the word, such as "Workspace usage", whose
// command is brevanta account usage. The expected numbers are positions in the full list.
TEST(ConsoleHome, SearchNarrowsTheRail) {
    struct searchCase {
        std::string query;
        std::vector<int> actions;
    };
    const std::vector<searchCase> cases = {
        {"account", {5, 6, 7}},
        {"ACCOUNT usage", {5}},
        {"  catalogue   sports ", {3}},
        {"zzz", {}},
        {"", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        consoleFixture f;
        f.signIn();
        f.press("/");
        ASSERT_TRUE(f.m->rail.searching());
        f.type(c.query);
        EXPECT_EQ(f.m->rail.query(), c.query);
        EXPECT_EQ(f.m->rail.actions(), c.actions) << c.query;
        // The selection is a position in the narrowed list, so it has to be 0 even when nothing
        // matches.
        EXPECT_EQ(f.m->rail.selected(), 0);
    }
}

TEST(ConsoleHome, NoMatchLeavesNothingToMoveOrOpen) {
    consoleFixture f;
    f.signIn();
    f.press("/");
    f.type("zzz");
    EXPECT_FALSE(f.press("enter"));
    // Wrapping around a list of length zero has no valid result; the selection has to stay at 0
    // and not fail.
    f.press({"up", "down", "tab"});
    EXPECT_EQ(f.m->rail.selected(), 0);
    EXPECT_TRUE(f.m->pane.resultTitle().empty());
    EXPECT_THAT(f.screenText(), HasSubstr("    No matching commands"));
}

TEST(ConsoleHome, SearchKeys) {
    consoleFixture f;
    f.signIn();
    f.press("/");
    f.type("q");
    EXPECT_EQ(f.m->rail.query(), "q");  // typed, not quit
    f.type("?");
    EXPECT_EQ(f.m->rail.query(), "q?");  // typed, not the shortcuts screen
    f.press("backspace");
    EXPECT_EQ(f.m->rail.query(), "q");
    EXPECT_THAT(f.screenText(), HasSubstr("   /  q▏"));
    // The first Esc only closes the search and clears its query; the second one, with no search
    // open, quits.
    EXPECT_FALSE(isQuit(f.press("esc")));
    EXPECT_FALSE(f.m->rail.searching());
    EXPECT_EQ(f.m->rail.query(), "");
    EXPECT_EQ(f.m->rail.actions().size(), 10U);
    EXPECT_TRUE(isQuit(f.press("esc")));
}

TEST(ConsoleHome, NavigationKeepsWorkingWhileSearching) {
    consoleFixture f;
    f.signIn();
    f.press("/");
    f.type("account");
    f.press("down");
    // Position 1 of the three matches, which is entry 6 of the full list, hence "Workspace
    // coverage" below.
    EXPECT_EQ(f.m->rail.selected(), 1);
    EXPECT_TRUE(asTask(f.press("enter")));
    EXPECT_EQ(f.m->pane.resultTitle(), "Workspace coverage");
}

TEST(ConsoleHome, MovesWrapAround) {
    consoleFixture f;
    f.signIn();
    f.press("up");
    EXPECT_EQ(f.m->rail.selected(), 9);
    f.press("tab");
    EXPECT_EQ(f.m->rail.selected(), 0);
    f.press("shift+tab");
    EXPECT_EQ(f.m->rail.selected(), 9);
    f.press("down");
    EXPECT_EQ(f.m->rail.selected(), 0);
    // A jump of several rounds: from 0, -21 wraps to 9 among ten entries. The % operator alone
    // would give -1, so negative moves need an extra step.
    f.m->rail.move(-21);
    EXPECT_EQ(f.m->rail.selected(), 9);
}

TEST(ConsoleHome, ASelectionOutsideTheListedEntriesChangesNothing) {
    consoleFixture f;
    f.signIn();
    f.press("/");
    f.type("account");  // three entries
    // Only 2 is valid among three matches. The positions 3, -1 and 10 have to be ignored, not
    // clamped or wrapped, so 2 stays selected.
    for (const int position : {2, 3, -1, 10}) f.m->rail.select(position);
    EXPECT_EQ(f.m->rail.selected(), 2);
    EXPECT_THAT(f.screenText(), HasSubstr("  › Entitlements"));
}

TEST(ConsoleHome, TheSelectionStaysVisibleInAShortRail) {
    // The heading, the search line and the two blank rows take four of the six, so the list has to
    // scroll to show the last entry.
    consoleFixture f(80, 10);  // 6 body rows: two entries at a time
    f.signIn();
    f.press("up");  // the last entry
    const auto lines = f.screen();
    EXPECT_EQ(lines[2 + 4], padded("    Connect API key", 80));
    EXPECT_EQ(lines[2 + 5], padded("  › Command reference", 80));
}

TEST(ConsoleHome, QuitKeys) {
    consoleFixture f;
    f.signIn();
    EXPECT_TRUE(isQuit(f.press("q")));
    EXPECT_TRUE(isQuit(f.press("esc")));
    EXPECT_TRUE(isQuit(f.press("ctrl+c")));
    EXPECT_FALSE(f.press("x"));
}

// The fixture passes no opener for the live browser by default. Enter on either entry then returns
// no command, and live stays empty.
TEST(ConsoleHome, LiveEntriesWithoutABrowserLeaveTheHomeScreen) {
    consoleFixture f;
    f.signIn();
    for (int entry : {0, 1}) {
        f.m->rail.select(entry);
        EXPECT_FALSE(f.press("enter"));
        EXPECT_FALSE(f.m->live);
        EXPECT_EQ(f.screen()[0], padded(" ◆ BREVANTA   Commands", 67) + "  Acme Odds  ");
    }
}

TEST(ConsoleFixtureForm, StoresAReferenceWithoutWhiteSpace) {
    consoleFixture f;
    f.signIn();
    f.m->rail.select(2);
    EXPECT_FALSE(f.press("enter"));
    ASSERT_TRUE(f.m->rail.enteringFixture());
    // The 24 counts bytes: the diamond takes three, so this prefix is 22 cells wide.
    EXPECT_EQ(f.screen()[0].substr(0, 24), " ◆ BREVANTA   Get odds");
    f.type("ab c");
    EXPECT_EQ(f.m->rail.fixtureRef(), "abc");
    // Pasted text loses its tabs, line breaks and the ideographic space U+3000, not just ASCII
    // blanks.
    f.paste(" d\te\nf\u3000g ");
    EXPECT_EQ(f.m->rail.fixtureRef(), "abcdefg");
    // Inside the form these characters are text and must not open the shortcuts, quit or start a
    // search.
    f.type("?q/");
    EXPECT_EQ(f.m->rail.fixtureRef(), "abcdefg?q/");
    f.press("backspace");
    EXPECT_EQ(f.m->rail.fixtureRef(), "abcdefg?q");
    f.type("é");
    // Removes the two-byte character as a whole; deleting one byte would leave broken UTF-8 in the
    // field.
    f.press("backspace");
    EXPECT_EQ(f.m->rail.fixtureRef(), "abcdefg?q");
    const auto lines = f.screen();
    EXPECT_EQ(lines[2], padded("   Fixture reference", 80));
    EXPECT_EQ(lines[3], padded("   Paste a reference from Find fixtures.", 80));
    EXPECT_EQ(lines[4], padded("   Reference  abcdefg?q▏", 80));
    EXPECT_EQ(lines[5], padded("   Uses up to 1 credit.", 80));
    EXPECT_EQ(lines[23], padded(" Enter  Get odds", 80 - 10) + " Esc  Back");
}

// A reference holds at most 700 characters. 690 + 11 would be 701, so the second paste is dropped
// entirely: a cut reference would look complete but point to nothing.
TEST(ConsoleFixtureForm, AnOverLongPasteIsRefusedWhole) {
    consoleFixture f;
    f.signIn();
    f.m->rail.select(2);
    f.press("enter");
    f.paste(std::string(690, 'a'));
    f.paste(std::string(11, 'b'));
    EXPECT_EQ(f.m->rail.fixtureRef(), std::string(690, 'a'));
    // Blanks are removed before the length is checked, so these 12 characters count as 10 and fill
    // the field to exactly 700.
    f.paste(" " + std::string(10, 'b') + " ");  // white space does not count
    EXPECT_EQ(f.m->rail.fixtureRef().size(), 700U);
    f.type("c");
    EXPECT_EQ(f.m->rail.fixtureRef().size(), 700U);
    // The field shows the end of the reference.
    EXPECT_EQ(f.screen()[4], "   Reference  " + std::string(54, 'a') + std::string(10, 'b') + "▏" + " ");
}

TEST(ConsoleFixtureForm, EmptyEnterDoesNothingAndEscGoesBack) {
    consoleFixture f;
    f.signIn();
    f.m->rail.select(2);
    f.press("enter");
    EXPECT_FALSE(f.press("enter"));
    EXPECT_TRUE(f.m->rail.enteringFixture());
    // Blanks alone leave the reference empty, so Enter still has nothing to run.
    f.paste("   ");
    EXPECT_FALSE(f.press("enter"));
    EXPECT_TRUE(f.m->rail.enteringFixture());
    EXPECT_FALSE(isQuit(f.press("q")));  // typed
    f.press("backspace");
    f.press("esc");
    EXPECT_FALSE(f.m->rail.enteringFixture());
    EXPECT_EQ(f.m->rail.selected(), 2);
}

TEST(ConsoleFixtureForm, EnterRunsGetOdds) {
    consoleFixture f;
    f.signIn();
    f.m->rail.select(2);
    f.press("enter");
    f.paste("fx:abc-123");
    // Enter returns the work as a task and does not run it inside Update, so the screen can show
    // "Running" first. The command is kept in a variable because asTask returns a pointer into it.
    const auto cmd = f.press("enter");
    ASSERT_TRUE(asTask(cmd));
    EXPECT_FALSE(f.m->rail.enteringFixture());
    EXPECT_EQ(f.m->pane.resultTitle(), "Get odds");
    EXPECT_TRUE(f.m->pane.running());
    const auto lines = f.screen();
    EXPECT_EQ(lines[3], padded("   Running Get odds…", 80));
    EXPECT_EQ(lines[23], padded("", 80 - 12) + " Esc  Cancel");
    // The command line parses; with nobody signed in the read stops at the credential.
    f.m->Update(asTask(cmd)->run());
    // The task's message was handed back to Update, as the terminal loop would do, and its error
    // text ends up in the result pane.
    EXPECT_EQ(f.m->pane.result(), "sign in with brevanta auth browser, or connect an API key with brevanta auth login");
}

TEST(ConsoleShortcuts, QuestionMarkOpensAndClosesTheShortcuts) {
    consoleFixture f;
    f.signIn();
    f.press("?");
    ASSERT_TRUE(f.m->showKeys);
    const auto lines = f.screen();
    EXPECT_EQ(lines[2], padded("", 80));
    EXPECT_EQ(lines[3], padded("   Keyboard shortcuts", 80));
    EXPECT_EQ(lines[4], padded("   Enter          Open", 80));
    EXPECT_EQ(lines[5], padded("   ↑↓             Select", 80));
    EXPECT_EQ(lines[6], padded("   /              Search", 80));
    EXPECT_EQ(lines[7], padded("   q              Quit", 80));
    EXPECT_EQ(lines[8], padded("", 80));
    EXPECT_EQ(lines[23], padded(" Esc  Close", 80));
    // Other keys do nothing here, "q" included.
    EXPECT_FALSE(f.press("q"));
    // Input that arrives while the shortcuts are open is dropped and must not reach the search
    // behind them.
    f.paste("account");
    EXPECT_EQ(f.m->rail.query(), "");
    EXPECT_TRUE(f.m->showKeys);
    f.press("?");
    EXPECT_FALSE(f.m->showKeys);
    f.press("?");
    f.press("esc");
    EXPECT_FALSE(f.m->showKeys);
    f.press("?");
    // Ctrl+C quits even here, where "q" does nothing.
    EXPECT_TRUE(isQuit(f.press("ctrl+c")));
}

TEST(ConsoleShortcuts, QuestionMarkIsAnOrdinaryKeyWhereTheShortcutsCannotOpen) {
    consoleFixture f;
    f.press("?");  // no workspace yet
    EXPECT_FALSE(f.m->showKeys);
    f.signIn();
    f.m->rail.select(2);
    f.press("enter");
    f.press("?");
    EXPECT_FALSE(f.m->showKeys);
    EXPECT_EQ(f.m->rail.fixtureRef(), "?");
    f.press("esc");
    // Entry 9 is the command reference, which starts at once without a form.
    f.m->rail.select(9);
    f.press("enter");  // a command runs
    EXPECT_FALSE(f.m->canShowKeys());
    f.press("?");
    EXPECT_FALSE(f.m->showKeys);
    // Once it has finished, "?" opens the shortcuts of the result pane.
    f.m->Update(consoleResult{f.m->signIn.workspace(), "done"});
    EXPECT_TRUE(f.m->canShowKeys());
    f.press("?");
    EXPECT_TRUE(f.m->showKeys);
    EXPECT_THAT(f.screenText(), HasSubstr("   PgUp/PgDn      Page"));
    EXPECT_THAT(f.screenText(), HasSubstr("   Esc            Back"));
}

TEST(ConsoleFooter, HintsThatDoNotFitAreSkippedAndLaterOnesTried) {
    consoleFixture f(48, 24);
    // Set after the model was built and still effective, so the model reads the app's settings
    // when it draws.
    f.t.a.ascii = true;
    f.signIn();
    // "Arrows Select" needs 12 + 15 + 18 + 6 = 51 columns; "/ Search" needs 46.
    EXPECT_EQ(f.m->footer(48), " Enter  Open   /  Search" + std::string(6, ' ') + " q  Quit   ?  Keys");
    // At 45 columns the search hint, which needs 46, is dropped as well: 12 + 15 + 18 fill the
    // line.
    EXPECT_EQ(f.m->footer(45), " Enter  Open" + std::string(15, ' ') + " q  Quit   ?  Keys");
    // Not even the right group fits: its text alone, without styling.
    EXPECT_EQ(f.m->footer(10), " q  Quit  ");
    f.t.a.color = true;
    // One style spans the ten cells; the keys get no separate styling, so the cut cannot split an
    // escape sequence.
    EXPECT_EQ(f.m->footer(10), "\x1b[38;2;238;241;245;48;2;26;32;42m q  Quit  \x1b[0m");
}

}  // namespace
}  // namespace brevanta::console::testing
