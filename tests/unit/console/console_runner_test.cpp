/*
 * Runs commands from the console and checks what its result pane shows. A key press or a direct
 * run() yields a command holding a task; the tests run that task by hand and feed the
 * consoleResult back through Update, which fills the pane. Where only the display matters, they
 * skip the task and pass Update a result made up on the spot. The pane keeps the title, the text,
 * the scroll position and the cancel scope of the running command, so a test has to start a
 * command before it delivers a result for it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/duration.hpp"
#include "unit/console/console_fixture.hpp"

namespace brevanta::console::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The line break goes before each line but the first, so the text has exactly count lines and no
// empty one at the end; a count of 0 gives an empty string.
std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += fmt::format("{}line {}", i > 1 ? "\n" : "", i);
    return text;
}

// Runs a command the way the console does and applies its result.
std::string runToEnd(consoleFixture& f, std::string title, std::vector<std::string> arguments) {
    const auto cmd = f.m->run(std::move(title), std::move(arguments));
    const auto* task = asTask(cmd);
    // The ASSERT macros cannot be used in a function that returns a value. The text returned here
    // makes the caller's comparison fail and names the step that went wrong.
    if (task == nullptr) return "no task";
    const auto msg = task->run();
    const auto* result = msg.as<consoleResult>();
    if (result == nullptr) return "no result";
    // The result must name the workspace that is signed in, and this is compared before Update
    // takes the message.
    EXPECT_EQ(result->workspace, f.m->signIn.workspace());
    f.m->Update(msg);
    return f.m->pane.result();
}

TEST(ConsoleRunner, CommonArgumentsReadBackTheTimeout) {
    // Zero seconds are written out after minutes (60s is "1m0s"), and fractions keep only the
    // digits they need: 1500ms is "1.5s", 12345ms is "12.345s".
    const std::vector<std::pair<support::duration, std::string>> cases = {
        {25s, "25s"}, {90s, "1m30s"}, {1500ms, "1.5s"}, {60s, "1m0s"}, {1s, "1s"}, {12345ms, "12.345s"},
    };
    for (const auto& [timeout, text] : cases) {
        consoleFixture f;
        f.t.a.profile = "work-2";
        f.t.a.timeout = timeout;
        EXPECT_THAT(f.m->commonArgs(), ElementsAre("--profile", "work-2", "--timeout", text, "--output", "table"));
        // The text is also parsed back, because the command line will read it as a typed option: a
        // rounded value would change the timeout.
        EXPECT_EQ(support::parseDuration(text).value(), timeout) << text;
    }
}

TEST(ConsoleRunner, RunsTheCommandTreeOnAPrivateCopyWithTheConsolesOptions) {
    consoleFixture f(100, 24);
    f.t.a.timeout = 1500ms;
    f.signIn();
    const auto body = runToEnd(f, "Version", {"version"});
    // The body starts and ends without blank lines, whatever the command printed around its table.
    EXPECT_EQ(body,
              "Brevanta CLI\n\n"
              "╭─────────┬───────╮\n"
              "│ Field   │ Value │\n"
              "├─────────┼───────┤\n"
              "│ Version │ 0.1.0 │\n"
              "╰─────────┴───────╯");
    EXPECT_FALSE(f.m->pane.running());
    EXPECT_EQ(f.m->pane.scroll(), 0);
    // The console's own app is left as it was.
    EXPECT_EQ(f.t.a.width, 100);
    EXPECT_FALSE(f.t.a.workspace);
    EXPECT_EQ(f.t.a.format, "table");
    EXPECT_EQ(f.t.out->text(), "");

    // Options are read from the console's app at each run, so a change between two runs shows in
    // the second one.
    f.t.a.ascii = true;
    EXPECT_THAT(runToEnd(f, "Version", {"version"}), HasSubstr("+---------+-------+"));
}

TEST(ConsoleRunner, ErrorsShowInThePane) {
    consoleFixture f;
    f.signIn();
    // Only the error stream: no leading blank line.
    EXPECT_EQ(runToEnd(f, "Version", {"version", "extra"}), "brevanta version takes no positional arguments. See --help");
    // The options the console passes are checked like typed ones.
    f.t.a.timeout = 90s;
    // 90s is passed on as "1m30s" and refused by the command's own check, so the message arrives
    // as an ordinary result.
    EXPECT_EQ(runToEnd(f, "Version", {"version"}), "--timeout must be between 1s and 60s");
}

TEST(ConsoleRunner, OutputAndErrorsMakeOneBody) {
    struct bodyCase {
        std::string out, err;
        int code;
        std::string body;
    };
    // White space around the body is dropped, and output comes before errors. The exit code is
    // mentioned only when both streams are blank and the code is not 0: blanks with code 5 give
    // the sentence, while two empty streams with code 0 give an empty body.
    const std::vector<bodyCase> cases = {
        {"\n  table\n\n", "", 0, "table"},
        {"", "  failed\n", 6, "failed"},
        {"partial\n", "\nfailed\n", 6, "partial\n\nfailed"},
        {"", "", 5, "Command exited with code 5"},
        {" \n\t", "\n", 5, "Command exited with code 5"},
        {"", "", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(resultBody(c.out, c.err, c.code), c.body) << c.out << "|" << c.err;
}

TEST(ConsoleRunner, CommandReferenceShowsTheHelp) {
    consoleFixture f;
    f.signIn();
    f.m->rail.select(9);
    const auto cmd = f.press("enter");
    ASSERT_TRUE(asTask(cmd));
    EXPECT_EQ(f.m->pane.resultTitle(), "Command reference");
    f.m->Update(asTask(cmd)->run());
    EXPECT_THAT(f.m->pane.result(), StartsWith("Read Brevanta fixtures, odds, and workspace data"));
    // substr counts bytes and "◆" takes three, so the 31 characters compared are 33 bytes.
    EXPECT_EQ(f.screen()[0].substr(0, 33), " ◆ BREVANTA   Command reference");
}

TEST(ConsoleRunner, RunningShowsTheTitleAndOnlyCancelWorks) {
    consoleFixture f;
    f.signIn();
    f.m->rail.select(5);
    f.press("enter");
    EXPECT_EQ(f.screen()[3], padded("   Running Workspace usage…", 80));
    // While a command runs, q gives no quit command; the last line of this test shows the same key
    // quitting once the result is in.
    EXPECT_FALSE(f.press("q"));
    EXPECT_FALSE(f.press("backspace"));
    f.paste("text");
    EXPECT_EQ(f.m->pane.resultTitle(), "Workspace usage");
    // Esc cancels; the pane stays until the cancelled command reports.
    EXPECT_FALSE(f.press("esc"));
    EXPECT_TRUE(f.m->pane.running());
    EXPECT_EQ(f.screen()[3], padded("   Running Workspace usage…", 80));
    // Stands in for the report of the cancelled task, which this test never runs. Only this
    // message ends the running state.
    f.m->Update(consoleResult{f.m->signIn.workspace(), "API request interrupted: context canceled"});
    EXPECT_FALSE(f.m->pane.running());
    EXPECT_EQ(f.screen()[3], padded("   API request interrupted: context canceled", 80));
    EXPECT_TRUE(isQuit(f.press("q")));
}

TEST(ConsoleRunner, CtrlCCancelsTheCommandAndQuits) {
    consoleFixture f;
    f.signIn();
    f.m->rail.select(5);
    f.press("enter");
    // Unlike q, ctrl+c quits even while a command is running.
    EXPECT_TRUE(isQuit(f.press("ctrl+c")));
}

TEST(ConsoleResultPane, ScrollsAHundredLinesWithItsPositionLine) {
    consoleFixture f(80, 24);
    f.signIn();
    f.m->rail.select(5);
    f.press("enter");
    f.m->Update(consoleResult{f.m->signIn.workspace(), numberedLines(100)});
    // Of 24 rows the result gets 20, rows 2 to 21: one blank row, 18 lines of text and the
    // position line.
    EXPECT_EQ(f.m->resultHeight(), 20);
    EXPECT_EQ(f.m->resultCapacity(), 18);
    auto lines = f.screen();
    EXPECT_EQ(lines[2], padded("", 80));
    EXPECT_EQ(lines[3], padded("   line 1", 80));
    EXPECT_EQ(lines[20], padded("   line 18", 80));
    EXPECT_EQ(lines[21], padded("   Lines 1–18 of 100", 80));
    EXPECT_EQ(lines[23], padded(" ↑↓  Scroll   PgUp/PgDn  Page   q  Quit", 80 - 20) + " Esc  Back   ?  Keys");

    f.press("pgdown");
    EXPECT_EQ(f.screen()[21], padded("   Lines 19–36 of 100", 80));
    // Eleven pages of 18 would reach 198, but the scroll stops at 100 - 18 = 82, where the last
    // line is at the bottom.
    for (int i = 0; i < 10; ++i) f.press("pgdown");
    EXPECT_EQ(f.m->pane.scroll(), 82);
    EXPECT_EQ(f.screen()[21], padded("   Lines 83–100 of 100", 80));
    f.press("down");
    EXPECT_EQ(f.m->pane.scroll(), 82);
    f.press("up");
    EXPECT_EQ(f.screen()[21], padded("   Lines 82–99 of 100", 80));
    // One page up from 81 is 81 - 18 = 63.
    f.press("pgup");
    EXPECT_EQ(f.m->pane.scroll(), 63);
    for (int i = 0; i < 10; ++i) f.press("pgup");
    EXPECT_EQ(f.m->pane.scroll(), 0);
    f.press("up");
    EXPECT_EQ(f.m->pane.scroll(), 0);
}

TEST(ConsoleResultPane, AGrownTerminalClampsTheScrollBeforeMoving) {
    consoleFixture f(80, 24);
    f.signIn();
    f.m->rail.select(5);
    f.press("enter");
    f.m->Update(consoleResult{f.m->signIn.workspace(), numberedLines(100)});
    for (int i = 0; i < 10; ++i) f.press("pgdown");
    f.resize(80, 40);  // 34 lines at once: the end is now 66
    EXPECT_EQ(f.screen()[37], padded("   Lines 67–100 of 100", 80));
    // The old position 82 is first brought down to 66, then moved to 65. Without that order the
    // key would give 81, which still shows the end, and the press would seem to do nothing.
    f.press("up");
    EXPECT_EQ(f.m->pane.scroll(), 65);
}

TEST(ConsoleResultPane, ShortOutputHasNoPositionLine) {
    consoleFixture f;
    f.signIn();
    f.m->rail.select(5);
    f.press("enter");
    f.m->Update(consoleResult{f.m->signIn.workspace(), "Credits  100\nRequests 60"});
    // Two lines fit on the screen, so there is nowhere to scroll and the position stays 0.
    f.press("down");
    EXPECT_EQ(f.m->pane.scroll(), 0);
    const auto lines = f.screen();
    EXPECT_EQ(lines[3], padded("   Credits  100", 80));
    EXPECT_EQ(lines[4], padded("   Requests 60", 80));
    EXPECT_EQ(lines[5], padded("", 80));
}

TEST(ConsoleResultPane, EscOrBackspaceReturnHomeAsItWas) {
    // Both keys clear title and text but leave the search open with its query, so the list is
    // still filtered as it was when the command started.
    for (const auto* key : {"esc", "backspace"}) {
        consoleFixture f;
        f.signIn();
        f.press("/");
        f.type("cov");
        f.press("enter");
        f.m->Update(consoleResult{f.m->signIn.workspace(), "done"});
        EXPECT_FALSE(f.press(key));
        EXPECT_EQ(f.m->pane.resultTitle(), "");
        EXPECT_EQ(f.m->pane.result(), "");
        EXPECT_TRUE(f.m->rail.searching());
        EXPECT_EQ(f.m->rail.query(), "cov");
        EXPECT_THAT(f.screenText(), HasSubstr("  › Workspace coverage"));
    }
}

TEST(ConsoleResultPane, LinesWrapHardAtTheContentWidth) {
    // Six of the 10 columns are margin, so lines break after 4. A wide character takes two columns
    // and is not split: " 表" stops at 3 because another one would need 5.
    consoleFixture f(10, 24);
    f.m->pane.finish("abcdefghij kl\n\nwide 表表表");
    EXPECT_THAT(f.m->resultLines(), ElementsAre("abcd", "efgh", "ij k", "l", "", "wide", " 表", "表表"));
    // A width of 4 is less than the margin; the content then still gets one column, so wrapping
    // goes on character by character.
    f.resize(4, 24);
    f.m->pane.finish("abc");
    EXPECT_THAT(f.m->resultLines(), ElementsAre("a", "b", "c"));
    // An empty result still counts as one empty line.
    f.m->pane.finish("");
    EXPECT_THAT(f.m->resultLines(), ElementsAre(""));
}

// The pane owns the running command's scope: Esc cancels the command but the pane waits
// for its result; the result, or closing the pane, ends the scope.
TEST(ConsoleResultPane, TheRunningCommandEndsWithThePanesScope) {
    // canceled is about the command's context and running about the pane. They differ after Esc,
    // when the context is done but the pane still waits.
    struct scopeCase {
        std::string name;
        std::function<void(resultPane&)> act;
        bool canceled;
        bool running;
        std::string title;
    };
    const std::vector<scopeCase> cases = {
        {"nothing", [](resultPane&) {}, false, true, "Usage"},
        {"esc", [](resultPane& p) { p.cancelRunning(); }, true, true, "Usage"},
        {"result", [](resultPane& p) { p.finish("done"); }, true, false, "Usage"},
        {"esc then result",
         [](resultPane& p) {
             p.cancelRunning();
             p.finish("interrupted");
         },
         true, false, "Usage"},
        {"lock", [](resultPane& p) { p.reset(); }, true, false, ""},
    };
    for (const auto& c : cases) {
        resultPane pane;
        auto scope = support::withCancel(support::backgroundContext());
        // Taken before the scope moves into the pane, so the test can watch the context after the
        // pane has let the scope go.
        const auto command = scope.ctx();
        pane.start("Usage", std::move(scope));
        c.act(pane);
        EXPECT_EQ(command->done(), c.canceled) << c.name;
        EXPECT_EQ(pane.running(), c.running) << c.name;
        EXPECT_EQ(pane.resultTitle(), c.title) << c.name;
    }
}

// Every way a running command is given up cancels it: the task, run afterwards, stops
// on its first wait. Quitting is the quit alone: the end of the console cancels it.
TEST(ConsoleResultPane, EveryWayOutCancelsTheRunningCommand) {
    struct wayOut {
        std::string name;
        std::function<void(consoleFixture&)> leave;
    };
    const std::vector<wayOut> ways = {
        {"esc", [](consoleFixture& f) { EXPECT_FALSE(f.press("esc")); }},
        {"expiry",
         [](consoleFixture& f) {
             f.now += 11s;
             // Any event would do: the console notices the expiry, 11s into a session of 10s, when
             // it next handles one.
             f.resize(80, 24);
             EXPECT_FALSE(f.m->signIn.workspace());
         }},
        {"ctrl+c and the end of the console",
         [](consoleFixture& f) {
             EXPECT_TRUE(isQuit(f.press("ctrl+c")));
             f.m.reset();
         }},
    };
    for (const auto& way : ways) {
        consoleFixture f;
        f.t.a.timeout = 1s;
        f.signIn("Acme", startTime + 10s);
        f.m->rail.select(3);  // "Sports catalogue"
        const auto cmd = f.press("enter");
        ASSERT_TRUE(asTask(cmd)) << way.name;
        way.leave(f);
        // The task runs only after the way out was taken. In the last case the console is already
        // destroyed, so the task must not depend on it and has to learn of the cancellation
        // through its context.
        const auto msg = asTask(cmd)->run();
        ASSERT_TRUE(msg.is<consoleResult>()) << way.name;
        EXPECT_THAT(msg.as<consoleResult>()->body, HasSubstr("context canceled")) << way.name;
    }
}

TEST(ConsoleResultPane, ControlCharactersInOutputNeverReachTheScreen) {
    consoleFixture f;
    f.signIn();
    f.m->rail.select(5);
    f.press("enter");
    // In command output the escape, tab, carriage return, direction mark and line separator each
    // become a space, the invalid byte becomes U+FFFD, and the line break is kept.
    f.m->Update(consoleResult{f.m->signIn.workspace(), "a\x1b[2Jb\tc\rd\u202ee\u2028f\xff\nnext"});
    EXPECT_EQ(f.m->pane.result(), "a [2Jb c d e f\uFFFD\nnext");
    // Holds only with colour off, as a coloured view contains escape sequences of its own.
    EXPECT_EQ(f.m->View().find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace brevanta::console::testing
