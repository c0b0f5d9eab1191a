// The browser's task protocol and how each message changes it, without a console or a
// terminal: jobs run on real workers, their messages are taken and applied by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "cli/api/problem.hpp"
#include "unit/live/browser/browser_fixture.hpp"

namespace brevanta::live::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// No reads are needed, because these tests hand their jobs to start themselves.
liveReads noReads() { return {}; }

// Runs a command's task on this thread: the task's next message.
tui::message run(const tui::command& cmd) {
    // run blocks until the task has a message or its wait is ended, so tests that must act in the
    // meantime call it on another thread. A command that is not a task fails the test and gives an
    // empty message instead of a null dereference.
    const auto* task = asTask(cmd);
    EXPECT_NE(task, nullptr);
    return task ? task->run() : tui::message();
}

// The result refers into msg, so msg must outlive its use. A temporary lasts long enough for
// asMessage(run(cmd)) passed straight to apply, but a message used over several statements needs a
// name. The static fallback keeps the reference valid after a failed check.
const liveMessage& asMessage(const tui::message& msg) {
    const auto* m = msg.as<liveMessage>();
    EXPECT_NE(m, nullptr) << "not a browser message";
    static const liveMessage none;
    return m ? *m : none;
}

// The remaining count also serves as a serial number, by which the tests tell one update from the
// next.
oddsUpdate update(std::string state, std::int64_t remaining = 0) {
    return oddsUpdate{.state = std::move(state), .remaining = remaining};
}

TEST(LiveBrowser, ATaskDeliversEveryEmittedValueAndThenItsResultInOrder) {
    liveBrowser b(noReads());
    const auto cmd = b.start(support::backgroundContext(), [](const support::contextRef&, const liveEmit& emit) {
        // Three updates, with 2, 1 and 0 remaining. emit returns false once the task is stopped,
        // and the job is expected to leave its loop then.
        for (std::int64_t left = 2; left >= 0; --left) {
            if (!emit(update(std::string(odds_state::timedRefresh), left))) break;
        }
        // The closing message brings neither a value nor an error; it just ends the task.
        return liveResult{std::monostate{}, std::nullopt};
    });
    // start itself sets the browser to loading, gives it a way to cancel and takes the next
    // number, before a message has been taken.
    EXPECT_TRUE(b.loading);
    EXPECT_TRUE(b.cancel.has_value());
    EXPECT_EQ(b.sequence, 1U);

    std::vector<std::int64_t> seen;
    // Follows the chain as the console would: a command yields one message, and applying that
    // message returns the command that waits for the next. Here that makes four rounds, three
    // updates and the end.
    tui::command next = cmd;
    while (next) {
        const tui::message msg = run(next);
        const liveMessage& m = asMessage(msg);
        EXPECT_EQ(m.seq, 1U);
        EXPECT_EQ(m.browser, b.id());
        next = b.apply(m);
        if (!m.done) {
            seen.push_back(b.odds.remaining);
            EXPECT_TRUE(next) << "an intermediate message is followed by a wait for the next";
            EXPECT_TRUE(b.loading);
        } else {
            EXPECT_FALSE(next) << "the last message ends the chain";
        }
    }
    EXPECT_THAT(seen, ElementsAre(2, 1, 0));
    EXPECT_FALSE(b.loading);
    EXPECT_FALSE(b.cancel.has_value());
    // Ending normally does not use up a number; starting and stopping do.
    EXPECT_EQ(b.sequence, 1U);
}

TEST(LiveBrowser, MessagesOfAnotherTaskOrBrowserAreDropped) {
    liveBrowser b(noReads());
    liveBrowser other(noReads());
    b.stage = liveStage::stageCoverage;
    // The returned commands are thrown away, so neither job runs. The two calls are there to bring
    // the sequence to 2, which makes 1 the number of a replaced task.
    b.start(support::backgroundContext(), [](const support::contextRef& ctx, const liveEmit&) {
        ctx->wait();
        return liveResult{};
    });
    b.start(support::backgroundContext(), [](const support::contextRef& ctx, const liveEmit&) {
        ctx->wait();
        return liveResult{};
    });
    ASSERT_EQ(b.sequence, 2U);
    b.notice = "Checking current fixture coverage…";
    const std::vector<cli::bookCoverage> answer{{"4", "football", "available", 7}};
    // A follow-up that is not empty makes the return value telling: apply hands it back for a
    // message it accepts and gives an empty command for one it drops. The timer itself is not
    // fired.
    const tui::command follow = tui::timer(1s, [] { return tui::message(); });

    const struct {
        std::string name;
        liveBrowserID browser;
        std::uint64_t seq;
        bool applied;
    } cases[] = {
        {"an earlier task's result", b.id(), 1, false},
        {"a later number than any task", b.id(), 3, false},
        {"another browser's message", other.id(), 2, false},
        {"the current task's", b.id(), 2, true},
    };
    // The accepted message has to come last. It ends loading and clears the notice, which the
    // three dropped ones before it must have left as they were. Number 3 is refused as well as 1,
    // so a message must match the current number exactly.
    for (const auto& c : cases) {
        const liveMessage msg{c.browser, c.seq, std::make_shared<liveValue>(answer), std::nullopt, true, follow};
        const tui::command next = b.apply(msg);
        EXPECT_EQ(static_cast<bool>(next), c.applied) << c.name;
        EXPECT_EQ(b.coverage.size(), c.applied ? 1U : 0U) << c.name;
        EXPECT_EQ(b.loading, !c.applied) << c.name;
        EXPECT_EQ(b.notice.empty(), c.applied) << c.name;
    }
}

TEST(LiveBrowser, ANewTaskCancelsTheRunningOneAndItsLateResultIsDropped) {
    // Declared before the browser: a cancelled job goes on in its worker after the test has
    // its message, and the browser joins its workers only when it goes.
    fixtureTexts texts;
    // The two sets of rows do not overlap: the late ones count from 0 and the new ones from 10, so
    // the first row's ID shows which result was applied.
    const auto lateRows = texts.matches(0, 3);
    const auto newRows = texts.matches(10, 2);
    // Tells the test whether the first job saw its context end. Like the rows, it is declared
    // before the browser because the worker uses it.
    std::promise<bool> firstSawCancel;
    liveBrowser b(noReads());
    b.stage = liveStage::stageMatches;
    const auto first = b.start(support::backgroundContext(), [&](const support::contextRef& ctx, const liveEmit&) {
        // waitFor gives true when the context ends and false after 20 seconds, so a missing cancel
        // fails the test instead of hanging it.
        firstSawCancel.set_value(ctx->waitFor(20s));
        // The late result a cancelled read may still bring.
        return liveResult{liveFixtures{lateRows, "late", {}, {}}, std::nullopt};
    });
    const std::uint64_t firstNumber = b.sequence;
    // Taking the first task's message blocks until that task answers or is cancelled, so it
    // happens on another thread while this one starts the second task.
    auto firstMessage = std::async(std::launch::async, [&] { return run(first); });

    const auto second = b.start(support::backgroundContext(), [&](const support::contextRef& ctx, const liveEmit&) {
        // Starting a task ends its predecessor's context, not its own.
        EXPECT_FALSE(ctx->done());
        return liveResult{liveFixtures{newRows, "", {}, {}}, std::nullopt};
    });
    EXPECT_EQ(b.sequence, firstNumber + 1);
    EXPECT_TRUE(firstSawCancel.get_future().get()) << "the running read's context ends when a new one starts";

    // Whatever the cancelled task still yields (nothing, or its result) changes nothing.
    const tui::message late = firstMessage.get();
    // Both outcomes are allowed, since the cancelled job may or may not get its result through
    // before the wait ends. If a message does come, it carries the old number and apply must
    // return nothing for it.
    if (const auto* m = late.as<liveMessage>()) {
        EXPECT_FALSE(b.apply(*m));
    }
    EXPECT_TRUE(b.fixtures.rows.empty());
    // Still loading: the late result must not end the wait for the second task.
    EXPECT_TRUE(b.loading);

    b.apply(asMessage(run(second)));
    ASSERT_EQ(b.fixtures.rows.size(), 2U);
    EXPECT_EQ(b.fixtures.rows[0].ID, "fx-10");
    EXPECT_FALSE(b.loading);
}

TEST(LiveBrowser, AStoppedTaskCanEmitNoMoreAndWhatItQueuedIsDropped) {
    liveBrowser b(noReads());
    b.stage = liveStage::stageOdds;
    b.mode = "stream";
    std::promise<int> delivered;
    std::promise<void> secondQueued;
    const auto cmd = b.start(support::backgroundContext(), [&](const support::contextRef&, const liveEmit& emit) {
        int count = 0;
        // emit blocks while an earlier update waits to be taken and returns false once the task is
        // stopped. The count goes up after a successful emit, so updates 0 and 1 get through,
        // update 2 is refused and the loop ends with 2.
        while (emit(update(std::string(odds_state::websocket), count))) {
            if (++count == 2) secondQueued.set_value();
        }
        delivered.set_value(count);
        return liveResult{};
    });
    // Takes update 0, which makes room for update 1. Without this the job would stay blocked in
    // its second emit and secondQueued would not be set.
    const auto next = b.apply(asMessage(run(cmd)));
    ASSERT_TRUE(next);
    EXPECT_EQ(b.odds.state, odds_state::websocket);
    // The first one was taken, so one more fits the slot; the third waits and gives up.
    secondQueued.get_future().get();
    b.stop();
    // This must come after stop: until then the job is blocked in its third emit and delivers no
    // count.
    EXPECT_EQ(delivered.get_future().get(), 2);
    EXPECT_FALSE(b.loading);
    EXPECT_FALSE(b.cancel.has_value());
    // The wait may still hand out the queued update or may end with nothing. Either is accepted,
    // as long as the browser does not take it in.
    const tui::message queued = run(next);
    if (const auto* m = queued.as<liveMessage>()) {
        EXPECT_FALSE(b.apply(*m));
    }
    // Still the value of update 0; update 1 would have made it 1.
    EXPECT_EQ(b.odds.remaining, 0);
}

TEST(LiveBrowser, AMessageLeftBehindByAStoppedTaskDoesNotKeepTheTaskAlive) {
    // The test keeps its own hold on the workers so that it can close them while the browser still
    // exists.
    auto workers = std::make_shared<taskWorkers>();
    liveBrowser b(noReads(), workers);
    b.stage = liveStage::stageOdds;
    std::promise<void> secondQueued;
    auto cmd = b.start(support::backgroundContext(), [&](const support::contextRef&, const liveEmit& emit) {
        for (int count = 0; emit(update(std::string(odds_state::websocket), count));) {
            if (++count == 2) secondQueued.set_value();
        }
        return liveResult{};
    });
    auto next = b.apply(asMessage(run(cmd)));
    secondQueued.get_future().get();
    // A weak reference to the task's context shows whether something still holds the task. It has
    // to be taken before stop, which clears the browser's cancel.
    const std::weak_ptr<support::context> task = b.cancel->ctx();
    // The browser closes: the chain is never followed, the second message never taken.
    b.stop();
    // Closing waits for the job to return, so what the job itself holds is gone before the check.
    workers->close();
    // The two commands are the test's own hold on the task. Once they are dropped, the update left
    // in the queue must not be what keeps it: a queued message that held its own task would form a
    // cycle, and the context would not expire.
    cmd = {};
    next = {};
    EXPECT_TRUE(task.expired());
}

TEST(LiveBrowser, StopAndChangeStage) {
    liveBrowser b(noReads());
    fixtureTexts texts;
    b.stage = liveStage::stageMatches;
    // Gives the fields checked below a value that differs from their reset state, so the test can
    // tell what stopping and changing the stage clear from what they leave.
    b.fixtures = {texts.matches(0, 4), "next", {}, {}};
    b.coverage = {{"4", "football", "available", 3}};
    b.odds = update(std::string(odds_state::snapshot));
    b.confirmRefresh = true;
    b.index = 3;
    b.notice = "Loading upcoming matches…";
    b.filter = "home";
    b.search = true;
    std::promise<bool> cancelled;
    const auto cmd = b.start(support::backgroundContext(), [&](const support::contextRef& ctx, const liveEmit&) {
        cancelled.set_value(ctx->waitFor(20s));
        return liveResult{};
    });
    // The wait is taken on another thread because the job answers only once it is cancelled.
    auto waited = std::async(std::launch::async, [&] { return run(cmd); });
    const auto before = b.sequence;
    b.stop();
    EXPECT_TRUE(cancelled.get_future().get());
    EXPECT_TRUE(waited.get().empty()) << "the wait ends with nothing";
    EXPECT_FALSE(b.loading);
    EXPECT_FALSE(b.cancel.has_value());
    // Stopping moves the number on, so a message of the stopped task that is still under way no
    // longer matches.
    EXPECT_EQ(b.sequence, before + 1);
    // Stopping again still moves the number on.
    b.stop();
    EXPECT_EQ(b.sequence, before + 2);

    // Changing the stage moves the number on as well: from 1 at the start, the two stops make it 2
    // and 3, and this makes it 4. It also resets what belongs to one list: the highlight, the
    // notice and the filter.
    b.changeStage(liveStage::stageCoverage);
    EXPECT_EQ(b.stage, liveStage::stageCoverage);
    EXPECT_EQ(b.sequence, before + 3);
    EXPECT_EQ(b.index, 0);
    EXPECT_EQ(b.notice, "");
    EXPECT_EQ(b.filter, "");
    EXPECT_FALSE(b.search);
    // What the stages hold stays.
    EXPECT_EQ(b.fixtures.rows.size(), 4U);
    EXPECT_EQ(b.coverage.size(), 1U);
    EXPECT_EQ(b.odds.state, odds_state::snapshot);
    EXPECT_TRUE(b.confirmRefresh);
}

TEST(LiveBrowser, ADirectoryReplacesTheOldOneAndExplainsAnEmptyOne) {
    liveDirectory noBooks;
    noBooks.grants.MaxPageSize = 50;
    // The same empty directory, but for a workspace that does have access. The notice must tell
    // the two apart: no access at all, or access without active entries.
    liveDirectory noBooksWithAccess = noBooks;
    noBooksWithAccess.hasAccess = true;
    const struct {
        liveStage stage;
        liveDirectory directory;
        std::string notice;
    } cases[] = {
        {liveStage::stageBooks, sampleDirectory(), ""},
        {liveStage::stageBooks, noBooks, "No bookmaker and sport pairs currently have delivery access."},
        {liveStage::stageBooks, noBooksWithAccess, "The current catalogue has no active entries for your delivery access."},
        {liveStage::stageFixtureSports, sampleDirectory(), ""},
        {liveStage::stageFixtureSports, noBooks, "The current catalogue has no active sports."},
        // Sports without any bookmaker still list under "Find fixtures".
        {liveStage::stageFixtureSports,
         [&] {
             // Sports but no bookmakers. At this stage the list is made of the published sports,
             // so it is not empty and needs no explanation.
             auto d = noBooks;
             d.publishedSports = {{"football", "Football", "active"}};
             return d;
         }(),
         ""},
    };
    for (const auto& c : cases) {
        liveBrowser b(noReads());
        b.stage = c.stage;
        // The loading notice stands before the answer, so an empty expected notice means that the
        // directory cleared it.
        b.notice = "Loading the live catalogue and workspace access…";
        const auto cmd = b.start(support::backgroundContext(), [&](const support::contextRef&, const liveEmit&) {
            return liveResult{c.directory, std::nullopt};
        });
        b.apply(asMessage(run(cmd)));
        EXPECT_EQ(b.notice, c.notice);
        EXPECT_EQ(b.directory.books.size(), c.directory.books.size());
        EXPECT_EQ(b.directory.publishedSports.size(), c.directory.publishedSports.size());
    }
}

TEST(LiveBrowser, AnErrorBecomesTheNoticeAfterTheValueItCameWith) {
    fixtureTexts texts;
    liveBrowser b(noReads());
    b.stage = liveStage::stageMatches;
    // One browser goes through both cases in order. The first value is a copy of these eight rows
    // and must leave the highlight on 7; the second is empty and must bring it back to 0.
    b.fixtures = {texts.matches(0, 8), "c2", {}, {}};
    b.index = 7;
    // A failed next page keeps the rows; a 409 empties them. Both bring their error.
    const struct {
        std::string name;
        liveFixtures value;
        support::error err;
        std::size_t rows;
        int index;
        std::string notice;
    } cases[] = {
        {"kept", b.fixtures, support::newError("API request failed or timed out"), 8, 7, "API request failed or timed out"},
        {"emptied", liveFixtures{}, support::newError("Fixtures changed during pagination. Press r to reload the list."), 0, 0,
         "Fixtures changed during pagination. Press r to reload the list."},
    };
    for (const auto& c : cases) {
        b.notice = "Loading the next page…";
        const auto cmd = b.start(support::backgroundContext(), [&](const support::contextRef&, const liveEmit&) {
            // One result carries both a value and an error. The value is applied first and the
            // error's text is set after it, so the notice that remains is the error and not an
            // empty one.
            return liveResult{c.value, c.err};
        });
        b.apply(asMessage(run(cmd)));
        EXPECT_EQ(b.fixtures.rows.size(), c.rows) << c.name;
        EXPECT_EQ(b.index, c.index) << c.name;
        EXPECT_EQ(b.notice, c.notice) << c.name;
        EXPECT_FALSE(b.loading) << c.name;
    }
    // A problem reads as the console's one-line text of it.
    cli::problem limited;
    limited.Status = 429;
    limited.Code = "rate_limited";
    limited.Detail = "Too many requests this minute.";
    limited.RetryAfter = "12";
    const auto err = cli::newProblem(limited);
    // Starts a task for its number alone; its command is dropped. The message below is built by
    // hand with that number, so it counts as the current task's, and it carries an error without a
    // value.
    b.start(support::backgroundContext(), [](const support::contextRef&, const liveEmit&) { return liveResult{}; });
    b.apply(liveMessage{b.id(), b.sequence, std::make_shared<liveValue>(), err, true, {}});
    EXPECT_EQ(b.notice, cli::liveProblem(err));
}

TEST(LiveBrowser, AReloadThatBringsFewerRowsKeepsTheHighlightInside) {
    fixtureTexts texts;
    const struct {
        int index;
        std::size_t rows;
        int expected;
    } cases[] = {{9, 3, 2}, {2, 3, 2}, {1, 3, 1}, {5, 0, 0}};
    // The highlight stays within the new rows: 9 over 3 rows becomes 2, the last one, while 2 and
    // 1 stay where they are. Over no rows it is 0 and not -1.
    for (const auto& c : cases) {
        liveBrowser b(noReads());
        b.stage = liveStage::stageMatches;
        b.index = c.index;
        b.start(support::backgroundContext(), [](const support::contextRef&, const liveEmit&) { return liveResult{}; });
        // The message is built by hand under the number of the task just started, so the rows go
        // through apply as a finished reload would.
        liveFixtures value{texts.matches(0, static_cast<int>(c.rows)), "", {}, {}};
        b.apply(liveMessage{b.id(), b.sequence, std::make_shared<liveValue>(std::move(value)), std::nullopt, true, {}});
        EXPECT_EQ(b.index, c.expected) << c.index << " over " << c.rows;
    }
}

TEST(LiveBrowser, OddsUpdatesFollowTheWatchMode) {
    // A case without a value sends an empty one. What is left then comes from the mode and the end
    // of the task: a refresh that ends without an error becomes refreshComplete, and an error
    // makes the odds unavailable. Both clear the mode, while a snapshot leaves auto in place even
    // though its task is done.
    const struct {
        std::string name;
        std::string mode;
        std::optional<oddsUpdate> value;
        std::optional<support::error> err;
        bool done;
        std::string state;
        std::string modeAfter;
    } cases[] = {
        {"auto turns into stream on the first stream update", "auto", update(std::string(odds_state::websocket)), std::nullopt,
         false, std::string(odds_state::websocket), "stream"},
        {"auto stays on a snapshot", "auto", update(std::string(odds_state::snapshot)), std::nullopt, true,
         std::string(odds_state::snapshot), "auto"},
        {"a refresh that ends completes", "refresh", std::nullopt, std::nullopt, true, std::string(odds_state::refreshComplete),
         ""},
        {"a refresh read keeps the mode", "refresh", update(std::string(odds_state::timedRefresh), 3), std::nullopt, false,
         std::string(odds_state::timedRefresh), "refresh"},
        {"an error ends any watch", "stream", std::nullopt, support::newError("The stream closed"), true,
         std::string(odds_state::unavailable), ""},
    };
    for (const auto& c : cases) {
        liveBrowser b(noReads());
        b.stage = liveStage::stageOdds;
        b.mode = c.mode;
        // None of the cases expects this state, so each expected one has to come from the message.
        b.odds = update(std::string(odds_state::connecting));
        b.start(support::backgroundContext(), [](const support::contextRef&, const liveEmit&) { return liveResult{}; });
        auto value = c.value ? std::make_shared<liveValue>(*c.value) : std::make_shared<liveValue>();
        b.apply(liveMessage{b.id(), b.sequence, value, c.err, c.done, {}});
        EXPECT_EQ(b.odds.state, c.state) << c.name;
        EXPECT_EQ(b.mode, c.modeAfter) << c.name;
        EXPECT_EQ(b.notice, c.err ? c.err->message() : "") << c.name;
    }
}

TEST(LiveBrowser, AComparisonIsKeptAsItCame) {
    liveBrowser b(noReads());
    b.stage = liveStage::stageCompare;
    b.notice = "Verifying both fixtures and reading current odds…";
    comparedOdds compared;
    // Just the left side and the verdict are filled in, which is enough to see that the comparison
    // arrives with its parts unchanged.
    compared.leftOdds = update(std::string(odds_state::snapshot));
    compared.verified = true;
    const auto cmd = b.start(support::backgroundContext(), [&](const support::contextRef&, const liveEmit&) {
        return liveResult{compared, std::nullopt};
    });
    b.apply(asMessage(run(cmd)));
    ASSERT_TRUE(b.comparison.has_value());
    EXPECT_TRUE(b.comparison->verified);
    EXPECT_EQ(b.comparison->leftOdds.state, odds_state::snapshot);
    EXPECT_EQ(b.notice, "");
    EXPECT_FALSE(b.loading);
}

TEST(LiveBrowser, TheTickIsAOneSecondTimerOfThisBrowser) {
    liveBrowser b(noReads());
    const auto cmd = b.tick();
    const auto* timer = asTimer(cmd);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->after, std::chrono::steady_clock::duration(1s));
    // The timer is fired by hand, so the test does not wait out the second. The tick names its
    // browser, by which the receiver can tell it from another browser's.
    const tui::message fired = timer->fire();
    const auto* tick = fired.as<liveTick>();
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->browser, b.id());
}

TEST(LiveBrowser, AJobThatThrowsEndsItsTaskWithAnError) {
    liveBrowser b(noReads());
    // The return type is spelled out because the body has no return statement, and the lambda
    // would otherwise be taken to return void.
    const auto cmd = b.start(support::backgroundContext(), [](const support::contextRef&, const liveEmit&) -> liveResult {
        throw std::runtime_error("out of memory");
    });
    // An exception that left a worker thread would end the whole process. Instead it arrives as
    // the task's last message, with the exception's text as the notice.
    b.apply(asMessage(run(cmd)));
    EXPECT_FALSE(b.loading);
    EXPECT_EQ(b.notice, "out of memory");
}

TEST(TaskWorkers, ClosingWaitsForTheRunningWorkAndStartsNoMore) {
    taskWorkers workers;
    std::atomic<int> ended = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(workers.start([&] {
            // The pause makes it likely that the jobs are still running when close is called. The
            // count of 3 after it shows that close waits for them.
            std::this_thread::sleep_for(20ms);
            ++ended;
        }));
    }
    workers.close();
    EXPECT_EQ(ended.load(), 3);
    bool ran = false;
    EXPECT_FALSE(workers.start([&] { ran = true; }));
    // Closing a second time is allowed. Had the refused job been started after all, this would
    // also wait for it before ran is read.
    workers.close();
    EXPECT_FALSE(ran);
}

TEST(LiveBrowser, ATaskOfClosedWorkersReadsNothing) {
    auto workers = std::make_shared<taskWorkers>();
    liveBrowser b(noReads(), workers);
    bool ran = false;
    const auto cmd = b.start(support::backgroundContext(), [&](const support::contextRef&, const liveEmit&) {
        ran = true;
        return liveResult{};
    });
    // The workers close after start but before the command is run. start just prepares the task;
    // the job goes to the workers when its command is first run, and closed workers refuse it. The
    // wait must then end with an empty message instead of blocking for an answer that will not
    // come.
    workers->close();
    EXPECT_TRUE(run(cmd).empty());
    EXPECT_FALSE(ran);
}

TEST(LiveBrowser, ACancelledConsoleEndsTheWaitWithNothing) {
    liveBrowser b(noReads());
    // Stands for the console's own context, from which the task's context derives. Cancelling it
    // must reach the job without a call to the browser's stop.
    auto console = support::withCancel(support::backgroundContext());
    const auto cmd = b.start(console.ctx(), [](const support::contextRef& ctx, const liveEmit&) {
        ctx->wait();
        return liveResult{};
    });
    // The wait runs on another thread, and the cancel may come before or after it has begun. Both
    // orders must end with an empty message.
    auto waited = std::async(std::launch::async, [&] { return run(cmd); });
    console.cancel();
    EXPECT_TRUE(waited.get().empty());
}

}  // namespace
}  // namespace brevanta::live::testing
