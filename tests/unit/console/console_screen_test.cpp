/*
 * Brings the console into many states and checks the text that View() returns: the width of its
 * lines, its colour sequences, the cleaning of entered text and the cutting of the workspace name.
 * For the width check, a shared list of recipes drives a fresh fixture into each state, and every
 * recipe is drawn at every size and in each colour mode. App settings such as the colour depth are
 * put in place before the state is reached. The commands that key presses return are not run, so a
 * screen that waits for one stays as it is.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "cli/auth/credentials.hpp"
#include "unit/console/console_fixture.hpp"

namespace brevanta::console::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// reach expects a fixture on which nothing has been done yet; name only serves the failure text.
struct screenCase {
    std::string name;
    std::function<void(consoleFixture&)> reach;
};

// One of every screen, with text long and awkward enough to test the cutting.
const std::vector<screenCase>& everyScreen() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<screenCase> screens = {
        {"checking", [](consoleFixture& f) { f.m->Init(); }},
        {"locked with a long notice",
         [](consoleFixture& f) {
             // No workspace and an error give the locked screen with the error as its notice. The
             // words without spaces are longer than most of the widths tried, and "表" takes two
             // columns, so a cut can fall in its middle.
             f.m->Update(workspaceResult{nullptr, support::newError(std::string(300, 'x') + " 表表表 " + std::string(90, 'y'))});
         }},
        {"waiting for the sign-in child",
         [](consoleFixture& f) {
             f.m->Update(workspaceResult{nullptr, cli::notSignedIn()});
             f.press("enter");
         }},
        {"home", [](consoleFixture& f) { f.signIn("Workspace with a long name, " + std::string(200, 'n') + " 表"); }},
        {"home on Get odds",
         [](consoleFixture& f) {
             f.signIn();
             f.press({"down", "down"});
         }},
        {"searching",
         [](consoleFixture& f) {
             f.signIn();
             f.press("/");
             f.type("表 wide query that is long enough " + std::string(40, 'q'));
         }},
        {"searching without a match",
         [](consoleFixture& f) {
             f.signIn();
             f.press("/");
             f.type("zzz");
         }},
        {"shortcuts",
         [](consoleFixture& f) {
             f.signIn();
             f.press("?");
         }},
        {"fixture form",
         [](consoleFixture& f) {
             f.signIn();
             f.m->rail.select(2);
             f.press("enter");
             f.paste(std::string(500, 'r') + "表");
         }},
        {"running",
         [](consoleFixture& f) {
             f.signIn();
             f.m->rail.select(7);
             // The returned command is dropped, so no result arrives and the pane keeps showing
             // the running state.
             f.press("enter");
         }},
        {"result",
         [](consoleFixture& f) {
             f.signIn();
             f.m->rail.select(7);
             f.press("enter");
             std::string body;
             // Each row is one dash longer than the last, from 0 to 299, so line ends fall at many
             // different columns. 300 rows are also more than the tallest terminal tried, 200, can
             // show.
             for (int i = 0; i < 300; ++i)
                 body += "row " + std::to_string(i) + " 表" + std::string(static_cast<std::size_t>(i), '-') + "\n";
             f.m->Update(consoleResult{f.m->signIn.workspace(), body});
             f.press("pgdown");
         }},
    };
    return screens;
}

TEST(ConsoleScreen, EveryLineIsExactlyTheTerminalWidth) {
    // 55 and 56 columns are neighbours on purpose: the workspace name is shown from 56 on. The
    // smallest size, 1x1, has no room for any layout and must still fit.
    const std::vector<std::pair<int, int>> sizes = {{1, 1},   {19, 40}, {20, 5},   {20, 6},   {21, 7},   {30, 9},
                                                    {35, 12}, {36, 13}, {55, 20},  {56, 20},  {80, 24},  {81, 30},
                                                    {82, 30}, {95, 8},  {120, 40}, {200, 60}, {500, 200}};
    // --ascii switches colour off, so there is no coloured ASCII screen.
    for (const bool color : {false, true}) {
        for (const bool ascii : {false, true}) {
            if (color && ascii) continue;
            for (const auto& screen : everyScreen()) {
                for (const auto& [width, height] : sizes) {
                    // A new fixture for each combination, since reach changes its state. Three
                    // modes, 11 screens and 17 sizes make 561 views, and the first that does not
                    // fit ends the test.
                    consoleFixture f(width, height, color);
                    f.t.a.ascii = ascii;
                    screen.reach(f);
                    const auto where = fmt::format("{} at {}x{}, colour {}, ascii {}", screen.name, width, height, color, ascii);
                    ASSERT_TRUE(fitsTheTerminal(f.m->View(), width, height, color, ascii)) << where;
                }
            }
        }
    }
}

TEST(ConsoleScreen, ColourUsesThePalette) {
    consoleFixture f(80, 24, true);
    f.signIn();
    // In the sequences below, 1 is bold, 38;2 with three numbers sets the text colour and 48;2 the
    // background. Only the start of each line is compared, so the rest of the line may change.
    const auto lines = splitLines(f.m->View());
    // The brand mark: canvas on signal, bold.
    EXPECT_TRUE(lines[0].starts_with("\x1b[1;38;2;17;21;28;48;2;224;243;91m ◆ BREVANTA \x1b[0m")) << lines[0];
    // The rule: line on canvas.
    EXPECT_TRUE(lines[1].starts_with("\x1b[38;2;83;96;117;48;2;17;21;28m━")) << lines[1];
    // The selected entry: signal on signalShade, bold.
    EXPECT_TRUE(lines[6].starts_with("\x1b[1;38;2;224;243;91;48;2;48;57;36m  › Live odds")) << lines[6];
}

TEST(ConsoleScreen, ColourIsReducedToWhatTheTerminalShows) {
    // With 256 colours the sequences use 38;5 and 48;5 with an index. With 16 they use plain
    // codes: 30;103 is black on bright yellow, 90;40 bright black on black.
    const struct {
        support::colorDepth depth;
        std::string_view brand;
        std::string_view rule;
    } cases[] = {
        {support::colorDepth::palette256, "\x1b[1;38;5;233;48;5;191m ◆ BREVANTA \x1b[0m", "\x1b[38;5;60;48;5;233m━"},
        {support::colorDepth::basic16, "\x1b[1;30;103m ◆ BREVANTA \x1b[0m", "\x1b[90;40m━"},
    };
    for (const auto& c : cases) {
        consoleFixture f(80, 24, true);
        f.t.a.colors = c.depth;
        f.signIn();
        const auto lines = splitLines(f.m->View());
        EXPECT_TRUE(lines[0].starts_with(c.brand)) << lines[0];
        EXPECT_TRUE(lines[1].starts_with(c.rule)) << lines[1];
        // The whole view is searched, as one style left unreduced anywhere would send the terminal
        // a 24-bit colour it cannot show.
        EXPECT_EQ(f.m->View().find("38;2;"), std::string::npos);
        EXPECT_EQ(f.m->View().find("48;2;"), std::string::npos);
    }
}

TEST(ConsoleScreen, TypedAndPastedTextNeverReachesTheScreenRaw) {
    // The literal is split after \x07 because a hex escape takes in every hex digit that follows,
    // and the "c" would become part of it.
    const std::string hostile =
        "a\x1b[31mb\x07"
        "c\td\re\u202ef\u2066g\u2028h\u2029i\u0085j\x7fk\xffl";
    consoleFixture f;
    f.signIn("Acme \x1b]0;title\x07 Odds");
    f.press("/");
    f.paste(hostile);
    // Entered text loses its control characters without a space in their place, unlike command
    // output and the workspace name; the invalid byte becomes U+FFFD.
    EXPECT_EQ(f.m->rail.query(), "a[31mbcdefghijk\uFFFDl");
    f.press("esc");
    // The first 8 bytes end with the \x07, so both control characters are also typed as keys,
    // outside any text field.
    f.type(hostile.substr(0, 8));
    f.m->rail.select(2);
    f.press("enter");
    f.paste(hostile);
    f.type("\x1b");
    EXPECT_EQ(f.m->rail.fixtureRef(), "a[31mbcdefghijk\uFFFDl");
    const std::string view = f.m->View();
    for (const auto* raw : {"\x1b", "\x07", "\t", "\r", "\u202e", "\u2066", "\u2028", "\u2029", "\u0085", "\x7f"}) {
        EXPECT_EQ(view.find(raw), std::string::npos) << "raw " << support::terminalText(raw);
    }
    // The escape and the \x07 in the name each became a space beside an existing one, hence the
    // double spaces.
    EXPECT_THAT(f.screenText(), HasSubstr("Acme  ]0;title  Odds"));
}

TEST(ConsoleScreen, TheWorkspaceNameIsCutToAThirdAndHiddenWhenNarrow) {
    consoleFixture f(90, 24);
    f.signIn(std::string(40, 'w'));
    // A third of 90 columns is 30: 29 letters and the ellipsis. At 56 columns it is 18, so 17
    // letters remain.
    EXPECT_TRUE(f.screen()[0].ends_with("  " + std::string(29, 'w') + "…  ")) << f.screen()[0];
    f.resize(56, 24);
    EXPECT_TRUE(f.screen()[0].ends_with("  " + std::string(17, 'w') + "…  "));
    f.resize(55, 24);
    EXPECT_THAT(f.screen()[0], Not(HasSubstr("w")));
}

}  // namespace
}  // namespace brevanta::console::testing
