// The console's side of the browser: its messages and ticks reach the open browser and
// no other, and every way the browser closes stops its task.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "unit/live/browser/browser_fixture.hpp"

namespace brevanta::live::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Drives a whole console through Update and key presses to check which messages reach its browser
// and what closing leaves behind. Opening the browser yields a directory read and a timer; this
// helper picks the first timer out of such a command, or null when there is none. A message or
// tick counts only for the browser that issued it, and closing, locking or destroying the console
// cancels the context the read holds. Tests that need a read in progress run its task on a second
// thread.
const tui::commands::timer* tickOf(const tui::command& cmd) {
    for (const auto& member : members(cmd)) {
        if (const auto* t = asTimer(member)) return t;
    }
    return nullptr;
}

TEST(LiveConsole, TheTickIsReArmedWhileTheBrowserIsOpenAndEndsWithIt) {
    browserFixture f;
    f.open(false, false);
    const auto* first = tickOf(f.pending);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->after, std::chrono::steady_clock::duration(1s));
    const tui::message tick = first->fire();
    ASSERT_TRUE(tick.is<liveTick>());
    // The same tick is delivered three times, and each delivery must return one new timer, since
    // the chain lives only by re-arming itself.
    for (int second = 0; second < 3; ++second) {
        const auto rearmed = f.m->Update(tick);
        const auto* again = asTimer(rearmed);
        ASSERT_NE(again, nullptr) << "second " << second;
        EXPECT_EQ(again->after, std::chrono::steady_clock::duration(1s));
        EXPECT_TRUE(again->fire().is<liveTick>());
    }
    // The first esc already closes the browser at its opening stage, so the second goes to the
    // console itself.
    f.press("esc");
    f.press("esc");
    ASSERT_FALSE(f.m->live);
    EXPECT_FALSE(f.m->Update(tick)) << "the chain ends with the browser";

    // A later browser does not take up the closed one's ticks.
    f.m->rail.select(0);
    f.press("enter");
    ASSERT_TRUE(f.m->live);
    // Were the old tick re-armed here, two chains would run beside each other in the new browser.
    EXPECT_FALSE(f.m->Update(tick));
}

TEST(LiveConsole, AClosedBrowsersMessagesNeverReachALaterOne) {
    browserFixture f;
    f.open(false, false);
    // The first browser's directory arrives only after a second browser opened: both
    // have task number 1.
    const auto* firstLoad = taskOf(f.pending);
    ASSERT_NE(firstLoad, nullptr);
    // Copying the callable keeps it usable whatever becomes of the pending command that firstLoad
    // points into.
    const auto firstRun = firstLoad->run;
    const liveBrowserID firstID = f.browser().id();
    const std::uint64_t firstNumber = f.browser().sequence;
    f.press("esc");
    ASSERT_FALSE(f.m->live);

    liveDirectory other;
    other.books = {{"7", "Northgate Bet", "Nordics"}};
    other.grants.MaxPageSize = 20;
    f.script->directory = other;
    f.press("enter");
    ASSERT_TRUE(f.m->live);
    // Equal numbers are the point of the test: the sequence cannot tell the two browsers apart, so
    // the browser id has to.
    ASSERT_EQ(f.browser().sequence, firstNumber);

    // What the first task still yields (its context has ended) changes nothing here.
    const tui::message late = firstRun();
    EXPECT_FALSE(f.m->Update(late));
    const liveMessage stale{firstID, firstNumber, std::make_shared<liveValue>(sampleDirectory()), std::nullopt, true, {}};
    EXPECT_FALSE(f.m->Update(stale));
    // The second browser still waits for its own directory; accepting the stale one would have
    // ended the loading and filled the books.
    EXPECT_TRUE(f.browser().loading);
    EXPECT_TRUE(f.browser().directory.books.empty());
}

TEST(LiveConsole, LockingTheWorkspaceClosesTheBrowserAndCancelsItsRead) {
    browserFixture f;
    f.signIn("Acme", startTime + 30s);
    f.press("enter");
    ASSERT_TRUE(f.m->live);
    // The context is taken before the browser goes away, so it can still be asked afterwards.
    const auto ctx = f.browser().cancel->ctx();
    // The session ends 30 seconds after startTime, and the test clock now stands one second past
    // that.
    f.now += 31s;
    EXPECT_FALSE(f.m->Update(tui::keyPress{"", "down"}));
    EXPECT_FALSE(f.m->live);
    EXPECT_TRUE(ctx->done());
    EXPECT_THAT(f.screenText(), HasSubstr("Your browser session expired."));
}

TEST(LiveConsole, TheEndOfTheConsoleCancelsTheRead) {
    browserFixture f;
    f.open(false, false);
    const auto ctx = f.browser().cancel->ctx();
    f.m.reset();
    EXPECT_TRUE(ctx->done());
}

TEST(LiveConsole, TheEndOfTheConsoleWaitsForTheReadsItCancelled) {
    // The promise reports that the read has begun. Without waiting for it, the console could end
    // before there was any read to wait for.
    auto entered = std::make_shared<std::promise<void>>();
    auto left = std::make_shared<std::atomic<bool>>(false);
    liveReads reads = scriptedReads(std::make_shared<readScript>());
    reads.directory = [entered, left](const cli::app&, const support::contextRef& ctx) -> support::result<liveDirectory> {
        entered->set_value();
        ctx->wait();
        // What a read does on its way out, after the cancellation reached it.
        std::this_thread::sleep_for(50ms);
        left->store(true);
        return std::unexpected(*ctx->err());
    };
    auto c = std::make_unique<console::testing::consoleFixture>(80, 24, false, browserOpener(reads));
    c->signIn();
    const auto cmd = c->press("enter");
    // The task blocks until its context is cancelled, so it needs a thread of its own.
    auto waited = std::async(std::launch::async, [task = taskOf(cmd)->run] { return task(); });
    entered->get_future().get();
    c->m.reset();
    // The flag is set 50 ms after the cancellation, so it is true here only if destroying the
    // console waited for the read.
    EXPECT_TRUE(left->load()) << "the console ended before the read it cancelled";
    EXPECT_TRUE(waited.get().empty());
}

TEST(LiveConsole, AReadStillRunningWhenTheBrowserClosesEndsWithoutAMessage) {
    liveReads slow = scriptedReads(std::make_shared<readScript>());
    // A directory read that waits for its context: the read a user leaves behind.
    slow.directory = [](const cli::app&, const support::contextRef& ctx) -> support::result<liveDirectory> {
        ctx->wait();
        return std::unexpected(*ctx->err());
    };
    console::testing::consoleFixture c(80, 24, false, browserOpener(slow));
    c.signIn();
    const auto cmd = c.press("enter");
    auto waited = std::async(std::launch::async, [task = taskOf(cmd)->run] { return task(); });
    // The read may or may not have begun by now, and both orders must end the same way. If closing
    // did not cancel the context, the get below would hang.
    c.press("q");
    EXPECT_FALSE(c.m->live);
    EXPECT_TRUE(waited.get().empty());
}

TEST(LiveConsole, KeysGoToTheBrowserUnlessTheConsoleTakesThem) {
    browserFixture f;
    f.open();
    f.press("/");
    f.paste("Meri");
    EXPECT_EQ(f.browser().filter, "Meri");
    // Leaving the filter comes first, since "?" would otherwise be typed into it.
    f.press("esc");
    f.press("?");
    EXPECT_TRUE(f.m->showKeys);
    f.press("q");
    EXPECT_TRUE(f.m->live) << "the shortcuts screen takes every key but its own";
    f.press("?");
    f.press("q");
    EXPECT_FALSE(f.m->live);
}

}  // namespace
}  // namespace brevanta::live::testing
