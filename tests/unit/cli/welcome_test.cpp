/*
 * Renders the welcome box into an in-memory app and compares the text line by line. The first
 * tests fix the layout at the widths where it changes: 72 columns at most, two-line entries below
 * 62, no border below 36. Then come the ASCII marks, the styling at three colour depths and a
 * failing output stream. The last test runs the bare command and follows its choice between the
 * console, the help text and an error.
 */
#include "cli/commands/welcome.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/auth/workspace.hpp"
#include "harness/memory_credentials.hpp"
#include "harness/test_app.hpp"
#include "support/text.hpp"

namespace brevanta::cli {
namespace {

using testing::testApp;

// The newline that ends the text does not produce an extra empty line, so "a\nb\n" gives two lines
// and back() is the last one printed. Empty text gives none.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string welcomeAt(int width, std::map<std::string, std::string> env = {}, bool ascii = false, bool color = false) {
    testApp t;
    t.env = std::move(env);
    t.a.width = width;
    t.a.ascii = ascii;
    t.a.color = color;
    // A non-fatal check, because the ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(welcome(t.a));
    return t.out->text();
}

TEST(Welcome, TheExampleBoxAtWidth100) {
    const std::string expected =
        "╭──────────────────────────────────────────────────────────────────────╮\n"
        "│                                                                      │\n"
        "│  ◆ Brevanta                                                          │\n"
        "│  Sports odds and fixtures in your terminal.                          │\n"
        "│                                                                      │\n"
        "│  Get started                                                         │\n"
        "│  brevanta auth status       View your connected workspace            │\n"
        "│  brevanta auth login        Connect a workspace API key              │\n"
        "│                                                                      │\n"
        "│  Workspace                                                           │\n"
        "│  brevanta fixtures list     Find a fixture reference                 │\n"
        "│  brevanta odds get --help   See how to request odds                  │\n"
        "│  brevanta account usage     Check credits and rate limits            │\n"
        "│                                                                      │\n"
        "│  brevanta --help   All commands                                      │\n"
        "│                                                                      │\n"
        "╰──────────────────────────────────────────────────────────────────────╯\n";
    EXPECT_EQ(welcomeAt(100), expected);
    // The box stops growing at 72 columns, 70 inside and two for the border, so both widths give
    // the same text.
    EXPECT_EQ(welcomeAt(72), expected);
}

// One-line entries need 62 columns: 24 for the longest command, a gap of 3, 29 for the longest
// description, 2 of padding on either side and 2 for the border. At 61 the description moves to a
// line of its own, indented by two.
TEST(Welcome, NarrowBoxesPutEntriesOnTwoLines) {
    const auto lines = linesOf(welcomeAt(61));
    for (const auto& line : lines) EXPECT_EQ(support::displayWidth(line), 61) << line;
    EXPECT_EQ(lines[6], "│  brevanta auth status                                     │");
    EXPECT_EQ(lines[7], "│    View your connected workspace                          │");
    // One line per entry from 62 columns on.
    EXPECT_EQ(linesOf(welcomeAt(62))[6], "│  brevanta auth status       View your connected workspace  │");
}

TEST(Welcome, BelowThirtySixColumnsThereIsNoBorder) {
    const auto lines = linesOf(welcomeAt(35));
    ASSERT_GE(lines.size(), 4U);
    // Even without a border the lines are filled with spaces to the full width.
    for (const auto& line : lines) EXPECT_EQ(support::displayWidth(line), 35) << line;
    EXPECT_EQ(lines[0], support::padRight("◆ Brevanta", 35));
    // The sentence is 42 cells long, so it breaks at the last space that fits, after 32 cells.
    EXPECT_EQ(lines[1], support::padRight("Sports odds and fixtures in your", 35));
    EXPECT_EQ(lines[2], support::padRight("terminal.", 35));
    EXPECT_EQ(lines[4], support::padRight("Get started", 35));
    EXPECT_EQ(lines[5], support::padRight("brevanta auth status", 35));
    EXPECT_EQ(lines[6], support::padRight("  View your connected workspace", 35));
    // This entry takes 15 + 3 + 12 = 30 cells, so it stays on one line where the others are split.
    EXPECT_EQ(lines.back(), support::padRight("brevanta --help   All commands", 35));
}

TEST(Welcome, AsciiForDumbTerminalsAndTheAsciiOption) {
    // A dumb terminal and the ASCII option have to lead to the same text, each without the other.
    for (const auto& text : {welcomeAt(100, {{"TERM", "dumb"}}), welcomeAt(100, {}, true)}) {
        const auto lines = linesOf(text);
        EXPECT_EQ(lines[0], "+" + std::string(70, '-') + "+");
        EXPECT_EQ(lines[2], "|  * Brevanta" + std::string(58, ' ') + "|");
        EXPECT_EQ(lines.back(), "+" + std::string(70, '-') + "+");
        EXPECT_EQ(text.find("◆"), std::string::npos);
        EXPECT_EQ(text.find("│"), std::string::npos);
    }
}

TEST(Welcome, WithColourOnlyTheBadgeHasABackground) {
    const auto lines = linesOf(welcomeAt(100, {}, false, true));
    // The badge includes a space on both sides, 12 cells in all, and the reset comes before the
    // padding: 2 + 12 + 56 = 70. A later reset would stretch the background to the border.
    EXPECT_EQ(lines[2], "│  \x1b[1;38;2;4;4;6;48;2;222;241;53m ◆ Brevanta \x1b[0m" + std::string(56, ' ') + "│");
    EXPECT_EQ(lines[5], "│  \x1b[1mGet started\x1b[0m" + std::string(57, ' ') + "│");
    // Bold covers the command padded to its 24-cell column, so the padding has to be counted
    // before the escape sequences are added.
    EXPECT_EQ(lines[6], "│  \x1b[1mbrevanta auth status    \x1b[0m   View your connected workspace            │");
    EXPECT_EQ(lines[14], "│  \x1b[1mbrevanta --help\x1b[0m   All commands                                      │");
    std::size_t backgrounds = 0;
    for (const auto& line : lines) {
        // "48;2;" opens a 24-bit background colour; foreground sequences start with "38;2;" and
        // are not counted.
        if (line.find("48;2;") != std::string::npos) ++backgrounds;
        EXPECT_EQ(support::displayWidth(line), 72) << line;
    }
    EXPECT_EQ(backgrounds, 1U);
}

// The same badge is written in 24-bit, 256-colour and 16-colour sequences, and its layout does not
// change with the depth.
TEST(Welcome, TheBadgeHasTheColoursTheTerminalShows) {
    const struct {
        support::colorDepth depth;
        std::string_view style;
    } cases[] = {
        {support::colorDepth::trueColor, "\x1b[1;38;2;4;4;6;48;2;222;241;53m"},
        {support::colorDepth::palette256, "\x1b[1;38;5;232;48;5;191m"},
        {support::colorDepth::basic16, "\x1b[1;30;103m"},
    };
    for (const auto& c : cases) {
        testApp t;
        t.a.width = 100;
        t.a.color = true;
        t.a.colors = c.depth;
        ASSERT_TRUE(welcome(t.a));
        const auto lines = linesOf(t.out->text());
        ASSERT_GT(lines.size(), 2U);
        EXPECT_EQ(lines[2], "│  " + std::string(c.style) + " ◆ Brevanta \x1b[0m" + std::string(56, ' ') + "│");
    }
}

TEST(Welcome, ReportsAFailedWrite) {
    testApp t;
    // A stream whose writes fail must make welcome return false, or the command would end as a
    // success with nothing shown.
    t.a.out = std::make_shared<support::failingStream>();
    EXPECT_FALSE(welcome(t.a));
}

TEST(Welcome, TheBareCommandInTableFormatShowsItAfterTheWorkspaceCheck) {
    testApp t;
    // An empty store, so the outcome does not depend on a credential that the test app may bring
    // along.
    t.a.credentials = std::make_shared<testing::memoryCredentials>();
    // No credential: the check fails and nothing is printed.
    auto r = t.run({"-o", "table"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    // A console that opens is the app's business: the root command hands over to it.
    bool opened = false;
    t.a.openConsole = [&](app&, const support::contextRef&) -> support::status {
        opened = true;
        return {};
    };
    r = t.run({"-o", "table"});
    // The store is still empty, yet the exit code is 0: with an opener set, the workspace check is
    // left to the console.
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(opened);
    // Other formats print the help, once the workspace is verified.
    opened = false;
    r = t.run({"-o", "json"});
    EXPECT_FALSE(opened);
    EXPECT_EQ(r.code, 3);
    // A workspace that is already verified satisfies the check, so the help appears although no
    // credential exists.
    t.a.workspace = std::make_shared<const verifiedWorkspace>(verifiedWorkspace{.name = "Demo"});
    r = t.run({"-o", "json"});
    EXPECT_FALSE(opened);
    EXPECT_EQ(r.code, 0);
    // rfind with position 0 looks only at the start of the text, so 0 means that the output begins
    // with this line.
    EXPECT_EQ(r.out.rfind("Read Brevanta fixtures, odds, and workspace data\n", 0), 0U);
}

}  // namespace
}  // namespace brevanta::cli
