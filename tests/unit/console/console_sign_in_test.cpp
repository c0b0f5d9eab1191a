/*
 * Drives a whole console through its sign-in card by hand: messages and key presses go in, and the
 * tests check the returned command, the sign-in state and the drawn screen. Tasks, timers and
 * child processes come back as commands that the tests run, fire or complete themselves, so the
 * states in between can be seen. A workspaceResult with a record, an error or neither decides
 * between the open console and the card with its notice. The record's shared pointer is its
 * identity: expiry timers and command results carry it, and those of an earlier record are
 * dropped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/api/problem.hpp"
#include "cli/auth/credentials.hpp"
#include "platform/process.hpp"
#include "unit/console/console_fixture.hpp"

namespace brevanta::console::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The card's text lines, without the blank lines around and inside it.
std::vector<std::string> cardText(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        const auto text = support::terminalText(line);
        // Rows of padding alone come out empty and are dropped together with the card's rule
        // lines, so the expectations list only wording and order.
        if (!text.empty() && !text.starts_with("━")) out.push_back(text);
    }
    return out;
}

// The widths of a coloured line's painted segments.
std::vector<int> segmentWidths(std::string_view line) {
    // Cuts the line at each style reset and measures the piece before it. A line that ends in a
    // reset leaves nothing over, so no zero-width segment is added: 30 columns painted as margin,
    // card and margin give 2, 26, 2.
    std::vector<int> widths;
    constexpr std::string_view reset = "\x1b[0m";
    while (!line.empty()) {
        const auto end = line.find(reset);
        widths.push_back(support::displayWidth(line.substr(0, end)));
        // Text after the last reset is the final segment. Without this break, npos + 4 would wrap
        // round to 3 and the loop would go on cutting three bytes at a time off text already
        // measured.
        if (end == std::string_view::npos) break;
        line.remove_prefix(end + reset.size());
    }
    return widths;
}

TEST(ConsoleSignIn, StartsByCheckingTheWorkspace) {
    consoleFixture f;
    // The check's command is held here without being run, which keeps the console in its checking
    // state until the result is handed over further down.
    const auto check = f.m->Init();
    ASSERT_TRUE(asTask(check));
    EXPECT_TRUE(f.m->signIn.checking());
    auto lines = f.screen();
    EXPECT_EQ(lines[0], padded(" ◆ BREVANTA   Checking workspace", 80));
    EXPECT_THAT(cardText(lines),
                ElementsAre("◆ BREVANTA   Checking workspace", "Checking workspace", "Verifying workspace…", "q  Quit"));
    // Only quitting works while the check runs.
    EXPECT_FALSE(f.press("r"));
    EXPECT_FALSE(f.press("enter"));
    EXPECT_FALSE(f.m->signIn.loginRunning());
    EXPECT_TRUE(isQuit(f.press("q")));

    // Nothing saved for the profile: the plain card, without a notice.
    f.m->Update(asTask(check)->run());
    EXPECT_FALSE(f.m->signIn.checking());
    EXPECT_FALSE(f.m->signIn.workspace());
    lines = f.screen();
    EXPECT_EQ(lines[0], padded(" ◆ BREVANTA   Workspace sign-in", 80));
    // The key row fills the width: 27 columns of hints on the left, 45 spaces and 7 columns for
    // quitting make 79, and the 80th is margin that cardText trims.
    EXPECT_THAT(cardText(lines), ElementsAre("◆ BREVANTA   Workspace sign-in", "Sign in to Brevanta",
                                             "Connect your workspace to open the console.", "[ Enter ]  Continue in browser",
                                             "Enter  Sign in   r  Recheck" + std::string(45, ' ') + "q  Quit"));
}

TEST(ConsoleSignIn, AVerificationErrorBecomesTheNotice) {
    consoleFixture f;
    f.m->Init();
    // The error text is cleaned before it is shown. The escape character becomes a space, which
    // gives two spaces before "[31m", and the trailing line break goes.
    f.m->Update(workspaceResult{nullptr, support::newError("API request failed \x1b[31mor timed out\n")});
    EXPECT_EQ(f.m->signIn.loginNotice(), "API request failed  [31mor timed out");
    EXPECT_THAT(f.screenText(), HasSubstr("API request failed  [31mor timed out"));
    // "r" checks again and clears the notice.
    EXPECT_TRUE(asTask(f.press("r")));
    EXPECT_TRUE(f.m->signIn.checking());
    EXPECT_EQ(f.m->signIn.loginNotice(), "");
}

TEST(ConsoleSignIn, AnAPIProblemBecomesItsOneLine) {
    consoleFixture f;
    f.m->Init();
    cli::problem p;
    p.Status = 429;
    p.Code = "rate_limited";
    p.Detail = "Slow down";
    p.RetryAfter = "30";
    p.RequestID = "abc";
    // The problem is found through the wrapping error, so its code, status, detail, retry time and
    // request make up the notice and the context "account read" does not appear.
    f.m->Update(workspaceResult{nullptr, support::wrap(cli::newProblem(p), "account read")});
    EXPECT_EQ(f.m->signIn.loginNotice(), "rate_limited (429): Slow down Retry-After 30. Request abc.");
    EXPECT_THAT(f.screenText(), HasSubstr("rate_limited (429): Slow down Retry-After 30. Request abc."));
}

TEST(ConsoleSignIn, NobodySignedInIsKnownByIdentityNotByText) {
    consoleFixture f;
    f.m->Init();
    // Wrapping changes the message but keeps the identity, so this still counts as nobody being
    // signed in and gives the plain card.
    f.m->Update(workspaceResult{nullptr, support::wrap(cli::notSignedIn(), "verifying")});
    EXPECT_EQ(f.m->signIn.loginNotice(), "");
    // The same words in an unrelated error are an ordinary failure and must be shown.
    f.m->Update(workspaceResult{nullptr, support::newError(cli::notSignedIn().message())});
    EXPECT_EQ(f.m->signIn.loginNotice(), cli::notSignedIn().message());
}

TEST(ConsoleSignIn, AnExpiredOrMissingWorkspaceLocks) {
    consoleFixture f;
    f.m->Init();
    // One second past its expiry at the tests' start time, so the record is refused on arrival and
    // no timer command is returned.
    auto expired = std::make_shared<const cli::verifiedWorkspace>(cli::verifiedWorkspace{"Acme", startTime - 1s});
    EXPECT_FALSE(f.m->Update(workspaceResult{expired, std::nullopt}));
    EXPECT_FALSE(f.m->signIn.workspace());
    EXPECT_EQ(f.m->signIn.loginNotice(), expiredNotice);
    // Neither a record nor an error: the console stays locked with the expiry notice.
    f.m->Update(workspaceResult{nullptr, std::nullopt});
    EXPECT_EQ(f.m->signIn.loginNotice(), expiredNotice);
}

TEST(ConsoleSignIn, AnAPIKeyWorkspaceArmsNoTimer) {
    consoleFixture f;
    f.signIn("Acme");
    EXPECT_TRUE(f.m->signIn.workspace());
    // Without an expiry there is nothing to wait for, so signing in returns no command. The key
    // press a year later shows that the check made on each message leaves such a workspace alone
    // too.
    EXPECT_FALSE(f.lastCommand);
    f.now += std::chrono::hours(24 * 365);
    f.press("down");
    EXPECT_TRUE(f.m->signIn.workspace());
}

TEST(ConsoleSignIn, ABrowserSignInArmsTheExpiryTimer) {
    consoleFixture f;
    // The record is kept because the timer's message is compared with it by pointer, not by
    // contents.
    const auto first = f.signIn("Acme", startTime + 90s);
    const auto* timer = asTimer(f.lastCommand);
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->after, std::chrono::steady_clock::duration(90s));
    const auto fired = timer->fire();
    ASSERT_TRUE(fired.is<workspaceExpiry>());
    EXPECT_EQ(fired.as<workspaceExpiry>()->workspace, first);

    // Fired early (the record is still current and active): armed again for the rest.
    f.now += 30s;
    // 30 of the 90 seconds have passed, so the new timer covers the remaining 60 and not the full
    // time again.
    const auto again = f.m->Update(fired);
    ASSERT_TRUE(asTimer(again));
    EXPECT_EQ(asTimer(again)->after, std::chrono::steady_clock::duration(60s));

    // A timer of a replaced record is dropped, even for equal contents.
    const auto second = std::make_shared<const cli::verifiedWorkspace>(*first);
    f.m->Update(workspaceResult{second, std::nullopt});
    // Both records hold the same name and expiry, so only the pointer tells them apart. The old
    // timer's message returns no command, while the new record's own message arms the next timer.
    EXPECT_FALSE(f.m->Update(workspaceExpiry{first}));
    EXPECT_TRUE(asTimer(f.m->Update(workspaceExpiry{second})));
}

TEST(ConsoleSignIn, AFarExpiryIsWatchedADayAtATime) {
    // Beyond 2262 the time left doesn't fit in nanoseconds: it saturates, never wraps.
    for (const auto expiry :
         {startTime + std::chrono::hours(24 * 365 * 200), *support::parseRFC3339("2300-01-01T00:00:00Z").value,
          *support::parseRFC3339("9999-12-31T23:59:59Z").value, support::timestamp::max()}) {
        consoleFixture f;
        f.signIn("Acme", expiry);
        ASSERT_TRUE(asTimer(f.lastCommand)) << support::utc(expiry);
        // Each expiry, near or far, gives the same one-day wait. A timer that fires before the
        // expiry is armed again, as the test above shows, so the cap does not end the session
        // early.
        EXPECT_EQ(asTimer(f.lastCommand)->after, std::chrono::steady_clock::duration(std::chrono::hours(24)))
            << support::utc(expiry);
        EXPECT_TRUE(f.m->signIn.workspace());
    }
}

TEST(ConsoleSignIn, ExpiryLocksBeforeAnyMessageIsHandled) {
    consoleFixture f(100, 30);
    f.signIn("Acme", startTime + 10s);
    f.press("/");
    f.type("acc");
    f.m->rail.select(1);
    f.press("enter");  // a command runs
    ASSERT_TRUE(f.m->pane.running());
    f.now += 11s;
    // Any message locks, even one that changes nothing else.
    EXPECT_FALSE(f.resize(100, 30));
    EXPECT_FALSE(f.m->signIn.workspace());
    // Locking clears more than the workspace: the running command, the result's title and the
    // search all go, so nothing of the old session is left for the next one.
    EXPECT_FALSE(f.m->pane.running());
    EXPECT_EQ(f.m->pane.resultTitle(), "");
    EXPECT_FALSE(f.m->rail.searching());
    EXPECT_EQ(f.m->rail.query(), "");
    // The search for "acc" no longer filters, so the rail is back to its ten actions.
    EXPECT_EQ(f.m->rail.actions().size(), 10U);
    EXPECT_EQ(f.screen()[0], padded(" ◆ BREVANTA   Workspace sign-in", 100));
    EXPECT_THAT(f.screenText(), HasSubstr("Your browser session expired. Sign in to continue."));
}

TEST(ConsoleSignIn, ALateResultAfterALockIsDropped) {
    consoleFixture f;
    const auto workspace = f.signIn("Acme", startTime + 10s);
    f.m->rail.select(5);
    f.press("enter");
    f.now += 20s;
    // The clock is 10 seconds past the expiry, and this resize is the message that makes the
    // console notice it.
    f.m->Update(tui::windowSize{80, 24});
    ASSERT_FALSE(f.m->signIn.workspace());
    // The result names the record its command ran for. That record is no longer current, so the
    // text never reaches the pane.
    f.m->Update(consoleResult{workspace, "Credits 100"});
    EXPECT_FALSE(f.m->signIn.workspace());
    EXPECT_EQ(f.m->pane.result(), "");
    EXPECT_THAT(f.screenText(), Not(HasSubstr("Credits")));
    // Nor does a result of an earlier workspace reach a new one.
    f.signIn("Other");
    f.m->Update(consoleResult{workspace, "Credits 100"});
    EXPECT_EQ(f.m->pane.result(), "");
}

TEST(ConsoleSignIn, CardGeometry) {
    struct geometry {
        int width;
        std::vector<int> segments;  // left margin, card, right margin
        std::string statusLine;
    };
    // The card stops growing at 66 columns. At 100 columns the 34 left over split into 17 and 17;
    // at 101 the odd column goes to the right margin. At 30 columns the card is 26 wide, too
    // narrow for the 30-column action, so its row ends after "in".
    const std::vector<geometry> cases = {
        {30, {2, 26, 2}, "   [ Enter ]  Continue in"},
        {100, {17, 66, 17}, std::string(17 + 3, ' ') + "[ Enter ]  Continue in browser"},
        {101, {17, 66, 18}, std::string(17 + 3, ' ') + "[ Enter ]  Continue in browser"},
    };
    for (const auto& c : cases) {
        consoleFixture f(c.width, 24, true);
        f.m->Update(workspaceResult{nullptr, cli::notSignedIn()});
        const auto lines = f.m->signIn.renderSignIn(f.m->style(), c.width, 20);
        ASSERT_EQ(lines.size(), 20U);
        bool found = false;
        for (const auto& line : lines) {
            const auto plain = stripStyles(line);
            // Only the action's row is measured. The flag set below makes the test fail if no row
            // holds the action, where the loop would otherwise pass without checking anything.
            if (plain.find("[ Enter ]") == std::string::npos) continue;
            found = true;
            EXPECT_EQ(plain, padded(c.statusLine, c.width)) << c.width;
            EXPECT_EQ(segmentWidths(line), c.segments) << c.width;
        }
        EXPECT_TRUE(found);
    }
}

TEST(ConsoleSignIn, ShortBodiesDropTheSubtitleAndShortenTheAction) {
    consoleFixture f;
    f.m->Update(workspaceResult{nullptr, cli::notSignedIn()});
    // 9 rows: the whole card, centred.
    EXPECT_THAT(
        cardText(f.m->signIn.renderSignIn(f.m->style(), 80, 9)),
        ElementsAre("Sign in to Brevanta", "Connect your workspace to open the console.", "[ Enter ]  Continue in browser"));
    auto lines = f.m->signIn.renderSignIn(f.m->style(), 80, 8);
    EXPECT_THAT(cardText(lines), ElementsAre("Sign in to Brevanta", "[ Enter ]  Continue in browser"));
    // At 80 columns the 66-column card leaves a margin of 7 on each side, and the text starts 3
    // columns inside the card.
    EXPECT_EQ(lines[3], padded(std::string(7 + 3, ' ') + "Sign in to Brevanta", 80));
    EXPECT_THAT(cardText(f.m->signIn.renderSignIn(f.m->style(), 80, 4)), ElementsAre("Sign in to Brevanta", "Enter to sign in"));
    EXPECT_THAT(cardText(f.m->signIn.renderSignIn(f.m->style(), 80, 1)), ElementsAre("Sign in to Brevanta"));
    // The smallest full screen: 6 rows, 2 of them body.
    consoleFixture small(20, 6);
    small.m->Update(workspaceResult{nullptr, cli::notSignedIn()});
    // Each text gives way differently in 20 columns: the header is cut at the screen's edge, the
    // title ends in an ellipsis at 14 columns, and the action keeps whole words.
    EXPECT_THAT(cardText(small.screen()), ElementsAre("◆ BREVANTA   Worksp", "Sign in to Br…", "Enter to sign", "q  Quit"));
}

TEST(ConsoleSignIn, EnterStartsTheBrowserSignInAsAChild) {
    consoleFixture f;
    f.t.a.profile = "work";
    f.t.a.timeout = 90s;
    f.m->Update(workspaceResult{nullptr, cli::notSignedIn()});
    const auto cmd = f.press("enter");
    // Points into cmd, which therefore has to outlive it. Its completion callback is used again
    // below for the later sign-ins.
    const auto* exec = asExec(cmd);
    ASSERT_TRUE(exec);
    EXPECT_EQ(exec->child.program, platform::executablePath().value());
    // The child gets the console's own profile and timeout, with 90 seconds written as "1m30s".
    EXPECT_THAT(exec->child.args, ElementsAre("auth", "browser", "--profile", "work", "--timeout", "1m30s", "--output", "table"));
    EXPECT_TRUE(f.m->signIn.loginRunning());
    EXPECT_THAT(cardText(f.screen()),
                ElementsAre("◆ BREVANTA   Workspace sign-in", "Sign in to Brevanta",
                            "Connect your workspace to open the console.", "Waiting for browser sign-in…", "q  Quit"));
    // While the child runs, neither key may start a second sign-in or a check beside it.
    EXPECT_FALSE(f.press("enter"));
    EXPECT_FALSE(f.press("r"));

    // A failed child: the retry notice.
    f.m->Update(exec->done(3));
    EXPECT_FALSE(f.m->signIn.loginRunning());
    EXPECT_EQ(f.m->signIn.loginNotice(), "Sign-in did not complete. Press Enter to try again.");
    f.press("enter");
    // A child that ends with an error instead of an exit code gets the same retry notice as one
    // that exits with 3.
    f.m->Update(exec->done(std::unexpected(support::canceled())));
    EXPECT_EQ(f.m->signIn.loginNotice(), "Sign-in did not complete. Press Enter to try again.");

    // A child that succeeded: verify again.
    f.press("enter");
    // Exit code 0 does not open the console by itself. It starts a new check, whose result
    // decides.
    const auto check = f.m->Update(exec->done(0));
    EXPECT_TRUE(asTask(check));
    EXPECT_TRUE(f.m->signIn.checking());
    EXPECT_EQ(f.m->signIn.loginNotice(), "");
}

TEST(ConsoleSignIn, ConnectAPIKeyForgetsTheWorkspaceAndPromptsInAChild) {
    consoleFixture f;
    f.signIn();
    f.press("/");
    f.type("api key");
    const auto cmd = f.press("enter");
    const auto* exec = asExec(cmd);
    ASSERT_TRUE(exec);
    EXPECT_THAT(exec->child.args, ElementsAre("auth", "login", "--profile", "default", "--timeout", "25s", "--output", "table"));
    // The old workspace is gone as soon as the child is started, before its outcome is known.
    EXPECT_FALSE(f.m->signIn.workspace());
    EXPECT_TRUE(f.m->signIn.loginRunning());
    EXPECT_FALSE(f.m->rail.searching());
}

TEST(ConsoleSignIn, QuitKeysOfTheCard) {
    for (const auto* name : {"q", "esc", "ctrl+c"}) {
        consoleFixture f;
        f.m->Update(workspaceResult{nullptr, cli::notSignedIn()});
        EXPECT_TRUE(isQuit(f.press(name))) << name;
    }
    consoleFixture f;
    f.m->Update(workspaceResult{nullptr, cli::notSignedIn()});
    EXPECT_FALSE(f.press("x"));
    // Pasted text must not slip past the card into the rail's search behind it.
    EXPECT_FALSE(f.paste("hello"));
    EXPECT_EQ(f.m->rail.query(), "");
}

}  // namespace
}  // namespace brevanta::console::testing
