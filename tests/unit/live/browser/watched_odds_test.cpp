// The odds stage's watch inside a console: each mode's task on scripted reads, the timed
// refresh on the script's clock, the keys that confirm, switch, stop, leave and scroll.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "live/browser/watched_odds.hpp"
#include "unit/live/browser/browser_fixture.hpp"
#include "unit/live/odds_rows.hpp"

namespace brevanta::live::testing {
namespace {

using ::testing::ElementsAre;

// The longer of the two stop notices. The tests expect it when a snapshot, a timed refresh or an
// auto watch that has not reached its stream is stopped, and also when nothing was running.
constexpr std::string_view stoppedWithUsage = "Updates stopped. Check workspace usage for any interrupted request.";

// `count` priced selections of one market; at 80 columns they make count + 2 odds lines
// (the column header, the market heading, the rows).
oddsUpdate board(fixtureTexts& texts, int count, std::string_view state = odds_state::snapshot, std::string_view value = "2.5") {
    // The rows differ only in selection and value; what else a row holds comes from the row
    // helper's defaults. A count of 0 gives an update with a state and no rows.
    oddsUpdate update{.state = std::string(state)};
    for (int i = 0; i < count; ++i) {
        update.rows.push_back(
            row({.selection = texts.keep("Selection " + std::to_string(i)), .value = texts.keep(std::string(value))}));
    }
    return update;
}

// The pointer refers to the message passed in, so the caller keeps that message in a local while
// reading it. It is null for another kind of message, which is why the refresh test asserts on it
// before reading done.
const liveMessage* asLive(const tui::message& msg) { return msg.as<liveMessage>(); }

// The checks come in two halves. After act the task exists but has not run, so the browser shows
// the connecting state with loading set; finish then runs the task, and the snapshot read replaces
// that state.
TEST(WatchedOdds, OpeningAMatchWatchesItAndFallsBackToASnapshotWithoutAStream) {
    browserFixture f;
    f.toMatches(f.texts.matches(0, 3));
    auto& b = f.browser();
    b.directory.grants.Features = {"odds", "websocket"};
    // Moves off the first match, so that c1_ref_1 in the checks below proves the selected row was
    // opened and not simply the first one.
    f.press("down");
    f.script->odds.push_back(board(f.texts, 2));
    ASSERT_TRUE(taskOf(f.act("enter")));
    EXPECT_EQ(b.stage, liveStage::stageOdds);
    EXPECT_EQ(b.fixture.Ref, "c1_ref_1");
    EXPECT_EQ(b.mode, "auto");
    EXPECT_EQ(b.odds.state, odds_state::connecting);
    EXPECT_TRUE(b.loading);
    EXPECT_EQ(b.index, 0);

    f.finish();
    EXPECT_EQ(b.odds.state, odds_state::snapshot);
    EXPECT_EQ(b.mode, "auto") << "a fixture without a stream is no failure";
    EXPECT_EQ(b.odds.rows.size(), 2U);
    EXPECT_FALSE(b.loading);
    EXPECT_EQ(b.notice, "");
    // An ASSERT, because the next lines index the first request and must not run on an empty list.
    ASSERT_EQ(f.script->streamRequests.size(), 1U);
    EXPECT_EQ(f.script->streamRequests[0].ref, "c1_ref_1");
    EXPECT_THAT(f.script->streamRequests[0].features, ElementsAre("odds", "websocket")) << "the stream gets the grants";
    ASSERT_EQ(f.script->oddsRequests.size(), 1U);
    EXPECT_EQ(f.script->oddsRequests[0].ref, "c1_ref_1");
    EXPECT_EQ(f.script->oddsRequests[0].limit, 50) << "the workspace's page size";
}

// Entering such a match must leave no trace: no command comes back, the stage stays at the matches
// and the script sees no stream request.
TEST(WatchedOdds, AFixturesOnlyPairOpensNoOdds) {
    browserFixture f;
    f.open();
    f.browser().index = 2;  // Meridian Sports
    f.act("enter");
    f.press("down");  // Tennis: fixtures only
    f.script->pages.push_back({liveFixtures{f.texts.matches(0, 2), "", {}, {}}, std::nullopt});
    f.act("enter");
    f.finish();
    EXPECT_FALSE(f.act("enter"));
    EXPECT_EQ(f.browser().stage, liveStage::stageMatches);
    EXPECT_TRUE(f.script->streamRequests.empty());
}

// Auto falls back to a snapshot only when the failure means that there is no verified stream.
// Other stream failures end the watch as unavailable, and a watch started with w reads no snapshot
// even when no stream exists.
TEST(WatchedOdds, WhatEachStreamOutcomeLeaves) {
    // Carries a different text around the same underlying error. Auto must still fall back for it,
    // so the decision has to rest on the error's identity and not on its message.
    const auto notVerified =
        support::wrapWithMessage(noVerifiedStream(), "No verified WebSocket stream for this fixture. Multiple namespaces match.");
    const struct {
        std::string name;
        std::string key;  // "enter" opens the match ("auto"); "w" connects from a snapshot
        // A null function stands for a fixture without a stream, as the first case shows.
        std::function<support::status(const support::contextRef&, const oddsEmit&)> stream;
        bool snapshotFails;
        std::string state;
        std::string mode;
        std::string notice;
        // Counts the snapshot reads of the watch under test alone, without the read that opened
        // the odds stage.
        std::size_t oddsReads;
    } cases[] = {
        {"auto without a stream", "enter", nullptr, false, "REST SNAPSHOT", "auto", "", 1},
        {"auto with a doubtful stream", "enter", [&](auto&&...) { return support::status(std::unexpected(notVerified)); }, false,
         "REST SNAPSHOT", "auto", "", 1},
        {"auto whose fallback fails", "enter", nullptr, true, "UNAVAILABLE", "", "API request failed or timed out", 1},
        {"auto when finding the stream fails otherwise", "enter",
         [](auto&&...) { return support::status(support::failure("Stream discovery failed")); }, false, "UNAVAILABLE", "",
         "Stream discovery failed", 0},
        {"a stream that ends by itself", "enter", [](auto&&...) { return support::status(); }, false, "CONNECTING", "auto", "",
         0},
        {"stream without a stream", "w", nullptr, false, "UNAVAILABLE", "", "No verified WebSocket stream for this fixture", 0},
        {"a stream that drops", "w",
         [](const support::contextRef&, const oddsEmit& emit) {
             // Emits a live state before failing, so the case also proves that the failure
             // replaces a state already shown.
             emit(oddsUpdate{.state = "WEBSOCKET"});
             return support::status(support::failure("WebSocket disconnected. Press w to reconnect with a fresh snapshot."));
         },
         false, "UNAVAILABLE", "", "WebSocket disconnected. Press w to reconnect with a fresh snapshot.", 0},
    };
    for (const auto& c : cases) {
        browserFixture f;
        // The w cases need an odds stage that is already idle. This runs before the stream is
        // scripted, so the opening falls back to its own snapshot and does not use up the case's
        // stream.
        if (c.key == "w") f.toOdds(f.texts.matches(0, 2));
        // Taken after the opening, because toOdds makes a read of its own: the base is 1 for the w
        // cases and 0 for the enter cases.
        const std::size_t readsBefore = f.script->oddsRequests.size();
        f.script->stream = c.stream;
        if (c.snapshotFails) {
            f.script->odds.push_back(support::failure("API request failed or timed out"));
        } else {
            // Queued even where no read is expected. An unwanted read would then succeed and show
            // up in both the state and the count.
            f.script->odds.push_back(oddsUpdate{.state = "REST SNAPSHOT"});
        }
        if (c.key == "w") {
            f.act("w");
        } else {
            f.toMatches(f.texts.matches(0, 2));
            f.act("enter");
        }
        f.finish();
        const auto& b = f.browser();
        EXPECT_EQ(b.odds.state, c.state) << c.name;
        EXPECT_EQ(b.mode, c.mode) << c.name;
        EXPECT_EQ(b.notice, c.notice) << c.name;
        EXPECT_FALSE(b.loading) << c.name;
        EXPECT_EQ(f.script->oddsRequests.size() - readsBefore, c.oddsReads) << c.name;
    }
}

// Each step delivers one message, so the two boards can be checked apart: one row after the first,
// three after the second. A later board replaces the earlier one and is not added to it.
TEST(WatchedOdds, AStreamDeliversEveryBoardAndAutoBecomesStream) {
    browserFixture f;
    f.script->stream =
        streaming({board(f.texts, 1, odds_state::websocket, "2.1"), board(f.texts, 3, odds_state::websocket, "2.2")});
    f.toOdds(f.texts.matches(0, 2));
    auto& b = f.browser();
    // The first board is what turns auto into stream; until it arrives the mode stays auto.
    f.step();
    EXPECT_EQ(b.mode, "stream");
    EXPECT_EQ(b.odds.state, odds_state::websocket);
    EXPECT_EQ(b.odds.rows.size(), 1U);
    EXPECT_TRUE(b.loading);
    f.step();
    ASSERT_EQ(b.odds.rows.size(), 3U);
    EXPECT_EQ(b.odds.rows[2].Value, "2.2");
    EXPECT_TRUE(b.loading) << "the stream stays open";
    EXPECT_TRUE(f.script->oddsRequests.empty()) << "a stream reads no snapshot";
    // With the mode at stream, stopping gives the short notice without the hint about workspace
    // usage.
    f.press("c");
    EXPECT_EQ(b.notice, "Updates stopped.");
}

TEST(WatchedOdds, ATimedRefreshReadsSixTimesFifteenSecondsApart) {
    browserFixture f;
    f.toOdds(f.texts.matches(0, 2));
    auto& b = f.browser();
    // Gives each read its own price, 3.0 to 3.5, so the prices seen later tell which read produced
    // which board.
    for (int i = 0; i < refreshReads; ++i) {
        f.script->odds.push_back(board(f.texts, 2, odds_state::snapshot, f.texts.keep("3." + std::to_string(i))));
    }
    // One more answer than a refresh reads: a seventh read would take it.
    f.script->odds.push_back(board(f.texts, 1));
    EXPECT_FALSE(f.act("r")) << "nothing is read before the confirmation";
    EXPECT_TRUE(b.confirmRefresh);
    ASSERT_TRUE(taskOf(f.act("enter")));
    EXPECT_FALSE(b.confirmRefresh);
    EXPECT_EQ(b.mode, "refresh");
    EXPECT_EQ(b.odds.state, odds_state::connecting);

    std::vector<std::int64_t> remaining;
    std::vector<std::string> prices;
    // Takes one message per turn. The closing message breaks out before anything is recorded, so
    // both lists hold the six boards only. Remaining counts the reads still to come: 5 after the
    // first and 0 after the sixth.
    while (taskOf(f.pending)) {
        const auto msg = f.step();
        const auto* m = asLive(msg);
        ASSERT_NE(m, nullptr);
        if (m->done) break;
        remaining.push_back(b.odds.remaining);
        prices.emplace_back(b.odds.rows.at(0).Value);
        EXPECT_EQ(b.odds.state, odds_state::timedRefresh);
        EXPECT_EQ(b.mode, "refresh");
        EXPECT_TRUE(b.loading);
    }
    EXPECT_THAT(remaining, ElementsAre(5, 4, 3, 2, 1, 0));
    EXPECT_THAT(prices, ElementsAre("3.0", "3.1", "3.2", "3.3", "3.4", "3.5"));
    // The snapshot of the opening, then the six reads on the refresh's clock.
    ASSERT_EQ(f.script->oddsRequests.size(), 7U);
    std::vector<std::chrono::seconds> at;
    // Starts at 1 to leave out the opening's snapshot. Six reads have five gaps of 15 seconds,
    // which puts the last one at 75 seconds.
    for (std::size_t i = 1; i < f.script->oddsRequests.size(); ++i) at.push_back(f.script->oddsRequests[i].at);
    EXPECT_THAT(at, ElementsAre(0s, 15s, 30s, 45s, 60s, 75s));
    EXPECT_THAT(f.script->waits, ElementsAre(15s, 15s, 15s, 15s, 15s)) << "no wait after the last read";
    // Seven answers were queued for the refresh and six were taken.
    EXPECT_EQ(f.script->odds.size(), 1U) << "no seventh read";
    EXPECT_EQ(b.odds.state, odds_state::refreshComplete);
    EXPECT_EQ(b.odds.rows.at(0).Value, "3.5") << "the last read's rows stay";
    EXPECT_EQ(b.mode, "");
    EXPECT_FALSE(b.loading);
}

// The three requests are the opening, a first read that succeeds and a second that fails. The
// failure also clears the rows of the successful read, unlike a refresh that completes and keeps
// its last rows.
TEST(WatchedOdds, ARefreshReadThatFailsEndsTheRefresh) {
    browserFixture f;
    f.toOdds(f.texts.matches(0, 2));
    auto& b = f.browser();
    f.script->odds.push_back(board(f.texts, 2));
    f.script->odds.push_back(support::failure("API request failed or timed out"));
    f.act("r");
    f.act("enter");
    f.finish();
    EXPECT_EQ(f.script->oddsRequests.size(), 3U);
    EXPECT_EQ(b.odds.state, odds_state::unavailable);
    EXPECT_TRUE(b.odds.rows.empty());
    EXPECT_EQ(b.notice, "API request failed or timed out");
    EXPECT_EQ(b.mode, "");
}

// The task runs on a worker thread, so the test uses the script's two promises to keep in step
// with it: one tells that the wait has begun, the other how it ended.
TEST(WatchedOdds, StoppingDuringARefreshWaitEndsTheWaitAtOnce) {
    browserFixture f;
    f.toOdds(f.texts.matches(0, 2));
    auto& b = f.browser();
    // Set before the refresh starts, so that its first wait blocks until the context ends instead
    // of returning on the script's clock.
    f.script->holdWaits = true;
    f.script->odds.push_back(board(f.texts, 2));
    // A second answer is ready on purpose: a refresh that kept going after the stop would take it
    // and raise the request count.
    f.script->odds.push_back(board(f.texts, 2));
    f.act("r");
    f.act("enter");
    f.step();
    EXPECT_EQ(b.odds.remaining, 5);
    // Blocks until the worker is inside the wait. Without this the key could arrive before the
    // wait began, and the test would not show that a running wait is cut short.
    f.script->waitHeld.get_future().get();

    EXPECT_FALSE(f.press("c"));
    EXPECT_TRUE(f.script->waitEnded.get_future().get()) << "the wait ends with the task's context";
    EXPECT_TRUE(f.step().empty()) << "nothing more comes from the stopped task";
    EXPECT_EQ(b.odds.state, odds_state::stopped);
    EXPECT_TRUE(b.odds.rows.empty());
    EXPECT_EQ(b.notice, stoppedWithUsage);
    EXPECT_EQ(b.mode, "");
    EXPECT_FALSE(b.loading);
    // Once the console's workers are done, the refresh has read no more.
    f.m.reset();
    // The two requests are the opening's snapshot and the refresh's first read.
    EXPECT_EQ(f.script->oddsRequests.size(), 2U);
}

// While the question is open, only two keys matter: esc withdraws it and enter starts the refresh.
// The others are swallowed, so s and w start no watch, c stops nothing and q does not close the
// browser.
TEST(WatchedOdds, TheRefreshWaitsForItsConfirmation) {
    const struct {
        std::string key;
        bool confirming;
        bool started;
        liveStage stage;
    } cases[] = {
        {"esc", false, false, liveStage::stageOdds},  {"s", true, false, liveStage::stageOdds},
        {"w", true, false, liveStage::stageOdds},     {"c", true, false, liveStage::stageOdds},
        {"q", true, false, liveStage::stageOdds},     {"pgdown", true, false, liveStage::stageOdds},
        {"enter", false, true, liveStage::stageOdds},
    };
    for (const auto& c : cases) {
        browserFixture f;
        // Thirty rows give pgdown room to move, so an index still at 0 proves that the key was
        // swallowed and not merely clamped.
        f.toOdds(f.texts.matches(0, 2), board(f.texts, 30));
        auto& b = f.browser();
        f.act("r");
        const auto cmd = f.act(c.key);
        EXPECT_EQ(b.confirmRefresh, c.confirming) << c.key;
        EXPECT_EQ(static_cast<bool>(taskOf(cmd)), c.started) << c.key;
        EXPECT_EQ(b.loading, c.started) << c.key;
        // The mode stays at auto, left over from the opening, until enter changes it.
        EXPECT_EQ(b.mode, c.started ? "refresh" : "auto") << c.key;
        EXPECT_EQ(b.odds.state, c.started ? odds_state::connecting : odds_state::snapshot) << c.key;
        EXPECT_EQ(b.index, 0) << c.key;
        EXPECT_EQ(b.stage, c.stage) << c.key;
        EXPECT_FALSE(b.closed) << c.key;
        // The one request is the opening's. In the enter case the task has been created but not
        // yet run.
        EXPECT_EQ(f.script->oddsRequests.size(), 1U) << c.key << ": nothing read yet";
    }
}

TEST(WatchedOdds, NoNewWatchStartsWhileOneRunsButStopAlwaysWorks) {
    browserFixture f;
    // A stream that delivers no board and stays open keeps the watch running in auto for as long
    // as the test needs.
    f.script->stream = streaming({});
    f.toOdds(f.texts.matches(0, 2));
    auto& b = f.browser();
    // Kept to detect a restart: the mode alone could look unchanged if a key had replaced the
    // running watch.
    const auto sequence = b.sequence;
    for (const auto* key : {"r", "s", "w"}) {
        EXPECT_FALSE(f.press(key)) << key;
        EXPECT_FALSE(b.confirmRefresh) << key;
        EXPECT_EQ(b.sequence, sequence) << key << " left the running watch alone";
        EXPECT_EQ(b.mode, "auto") << key;
    }
    f.press("c");
    EXPECT_FALSE(b.loading);
    EXPECT_EQ(b.odds.state, odds_state::stopped);
    EXPECT_EQ(b.notice, stoppedWithUsage) << "auto had not reached the stream yet";
    EXPECT_TRUE(f.step().empty()) << "the stopped task brings nothing";
    // Idle again: each key starts its mode.
    f.script->odds.push_back(board(f.texts, 1));
    // The same key that was ignored above now returns a task, because stopping cleared loading.
    ASSERT_TRUE(taskOf(f.act("s")));
    EXPECT_EQ(b.mode, "snapshot");
    f.finish();
    EXPECT_EQ(b.odds.state, odds_state::snapshot);
    EXPECT_EQ(b.notice, "");
}

// The notice depends on how far the watch had got: only a watch whose mode has reached stream gets
// the short sentence. What is left behind is the same in each case: no rows, no mode, no loading
// and no cancel handle.
TEST(WatchedOdds, WhatStoppingSays) {
    const struct {
        std::string name;
        std::function<void(browserFixture&)> reach;
        std::string notice;
    } cases[] = {
        {"a stream",
         [](browserFixture& f) {
             f.script->stream = streaming({oddsUpdate{.state = "WEBSOCKET"}});
             f.toOdds(f.texts.matches(0, 2));
             // Delivers the first board. Without this step the mode would still be auto and the
             // longer notice would appear.
             f.step();
         },
         "Updates stopped."},
        {"a timed refresh",
         [](browserFixture& f) {
             f.toOdds(f.texts.matches(0, 2));
             // Holds the refresh in its wait after the first read, so it is still running when c
             // is pressed.
             f.script->holdWaits = true;
             f.script->odds.push_back(oddsUpdate{});
             f.act("r");
             f.act("enter");
             f.step();
         },
         std::string(stoppedWithUsage)},
        {"a snapshot still loading",
         [](browserFixture& f) {
             f.toOdds(f.texts.matches(0, 2));
             // The task is started but not finished, which leaves the snapshot loading.
             f.act("s");
         },
         std::string(stoppedWithUsage)},
        {"nothing running", [](browserFixture& f) { f.toOdds(f.texts.matches(0, 2)); }, std::string(stoppedWithUsage)},
    };
    for (const auto& c : cases) {
        browserFixture f;
        c.reach(f);
        auto& b = f.browser();
        f.press("c");
        EXPECT_EQ(b.notice, c.notice) << c.name;
        EXPECT_EQ(b.odds.state, odds_state::stopped) << c.name;
        EXPECT_TRUE(b.odds.rows.empty()) << c.name;
        EXPECT_EQ(b.mode, "") << c.name;
        EXPECT_FALSE(b.loading) << c.name;
        EXPECT_FALSE(b.cancel.has_value()) << c.name;
    }
}

// The m key has three outcomes here: refused while a read is loading or a stream has no board yet,
// accepted with a stop when a stream shows a board, and accepted without a stop when nothing runs.
TEST(WatchedOdds, CompareLeavesAStreamButNotALoadingRead) {
    browserFixture f;
    f.toOdds(f.texts.matches(0, 2));
    auto& b = f.browser();
    f.act("s");
    f.press("m");
    EXPECT_EQ(b.stage, liveStage::stageOdds) << "a snapshot still loading keeps the stage";
    EXPECT_TRUE(b.loading);

    // A stream whose board is on screen: the comparison opens and the stream stops.
    f.script->stream = streaming({board(f.texts, 2, odds_state::websocket)});
    // The snapshot has to be stopped first, because w is ignored while a watch is running.
    f.press("c");
    f.act("w");
    f.press("m");
    EXPECT_EQ(b.stage, liveStage::stageOdds) << "no board yet";
    // Delivers the board that the refused key press was waiting for.
    f.step();
    // Leftovers of an earlier comparison, planted so that the checks below prove that opening the
    // stage resets all three fields.
    b.comparison = comparedOdds{};
    b.compareSide = 1;
    b.compareRef = "c1_other";
    f.press("m");
    EXPECT_EQ(b.stage, liveStage::stageCompare);
    EXPECT_FALSE(b.loading);
    EXPECT_FALSE(b.comparison.has_value());
    EXPECT_EQ(b.compareSide, 0);
    EXPECT_EQ(b.compareRef, "");
    EXPECT_EQ(b.odds.state, odds_state::stopped);
    EXPECT_EQ(b.mode, "");
    EXPECT_TRUE(f.step().empty()) << "the stream's task was cancelled";

    // Back from the comparison, the odds stage shows what it holds and starts nothing.
    EXPECT_FALSE(f.act("esc"));
    EXPECT_EQ(b.stage, liveStage::stageOdds);
    EXPECT_EQ(b.odds.state, odds_state::stopped);
    EXPECT_THAT(f.screenText(), ::testing::HasSubstr("Updates stopped"));

    // An idle snapshot goes to the comparison with its rows kept.
    f.script->odds.push_back(board(f.texts, 3));
    f.act("s");
    f.finish();
    f.press("m");
    EXPECT_EQ(b.stage, liveStage::stageCompare);
    // Nothing was running, so there was nothing to stop: state, rows and mode pass through
    // unchanged, where the stream above ended up stopped.
    EXPECT_EQ(b.odds.state, odds_state::snapshot);
    EXPECT_EQ(b.odds.rows.size(), 3U);
    EXPECT_EQ(b.mode, "snapshot");
}

// Covers the way out and back: the coverage task must not disturb the board, and returning must
// not start a new watch, which could cost another read.
TEST(WatchedOdds, OtherBooksFromTheOddsStageAndBack) {
    browserFixture f;
    f.toOdds(f.texts.matches(0, 2), board(f.texts, 4));
    auto& b = f.browser();
    f.script->coverage = std::vector<cli::bookCoverage>{{"2", "football", "available", 5}};
    ASSERT_TRUE(taskOf(f.act("a")));
    EXPECT_EQ(b.stage, liveStage::stageCoverage);
    f.finish();
    ASSERT_EQ(f.script->coverageRequests.size(), 1U);
    EXPECT_THAT(f.script->coverageRequests[0].books, ElementsAre("2", "12")) << "the watched bookmaker is left out";
    f.press("esc");
    EXPECT_EQ(b.stage, liveStage::stageOdds);
    EXPECT_EQ(b.odds.rows.size(), 4U) << "the odds are still there";
    EXPECT_FALSE(b.loading) << "nothing starts on the way back";

    // A sport nobody else has: "a" does nothing.
    b.sport = {"tennis", "Tennis", ""};
    EXPECT_FALSE(f.act("a"));
    EXPECT_EQ(b.stage, liveStage::stageOdds);
    // Still the one request from the first visit.
    EXPECT_EQ(f.script->coverageRequests.size(), 1U);
}

// Quitting removes the browser from the console model, so this test takes no reference to it that
// could dangle after the key press.
TEST(WatchedOdds, QuitClosesTheBrowserFromTheOddsStage) {
    browserFixture f;
    f.script->stream = streaming({});
    f.toOdds(f.texts.matches(0, 2));
    f.press("q");
    EXPECT_FALSE(f.m->live);
    EXPECT_TRUE(f.step().empty()) << "the watch was cancelled";
}

// A page is 10 lines and the index stays within 0 and count - 1. With 25 lines, pgdown from 14
// lands exactly on 24, while from 20 it would reach 30 and is held at 24. With no lines the index
// stays 0 and never becomes -1. Keys that do not scroll leave it alone.
TEST(WatchedOdds, ScrollingStaysInsideTheOddsLines) {
    const struct {
        int count;
        int index;
        std::string key;
        int expected;
    } cases[] = {
        {25, 20, "pgdown", 24}, {25, 0, "pgdown", 10}, {25, 14, "pgdown", 24}, {25, 24, "down", 24}, {25, 3, "down", 4},
        {25, 3, "up", 2},       {25, 0, "up", 0},      {25, 5, "pgup", 0},     {25, 15, "pgup", 5},  {25, 7, "enter", 7},
        {0, 0, "down", 0},      {0, 0, "pgdown", 0},   {0, 0, "up", 0},        {0, 0, "pgup", 0},
    };
    for (const auto& c : cases) {
        liveBrowser b(liveReads{});
        b.index = c.index;
        scrollOdds(b, c.key, c.count);
        EXPECT_EQ(b.index, c.expected) << c.key << " from " << c.index << " of " << c.count;
    }
}

TEST(WatchedOdds, ScrollKeysCountTheLinesAtTheScreensWidth) {
    browserFixture f(80, 24);
    // 23 rows: the header, the market heading and 23 rows make 25 lines.
    f.toOdds(f.texts.matches(0, 2), board(f.texts, 23));
    auto& b = f.browser();
    // Close enough to the end that a page of 10 overshoots and the clamp decides the result.
    b.index = 20;
    f.press("pgdown");
    EXPECT_EQ(b.index, 24);
    f.press("pgup");
    EXPECT_EQ(b.index, 14);
    // Below 36 columns there is no header: one line fewer.
    f.resize(40, 24);
    // At 40 columns the table gets 34, so the 23 rows and the market heading make 24 lines and the
    // last index is 23.
    b.index = 20;
    f.press("pgdown");
    EXPECT_EQ(b.index, 23);

    // Stopping empties the rows, so the line count drops to 0 while the index was last at 23.
    f.press("c");
    f.press("pgdown");
    EXPECT_EQ(b.index, 0) << "no rows, nowhere to go";
}

// Tests the real wait and not the script's. It returns true when the context ended it and false
// when the time ran out.
TEST(WatchedOdds, TheProgramsWaitEndsWithItsContext) {
    const auto wait = serviceReads().wait;
    auto scope = support::withCancel(support::backgroundContext());
    EXPECT_FALSE(wait(scope.ctx(), 1ms)) << "a wait that runs out";
    // Captures the scope by reference. The thread is declared after the scope, so it is destroyed
    // and joined first and cannot touch a dead scope.
    std::jthread canceller([&scope] {
        // Gives the main thread time to enter the long wait. If the cancel came first all the
        // same, the wait would still return true at once, as the last check shows, so the result
        // does not hang on timing.
        std::this_thread::sleep_for(20ms);
        scope.cancel();
    });
    EXPECT_TRUE(wait(scope.ctx(), std::chrono::hours(1))) << "cancelled long before the hour is out";
    EXPECT_TRUE(wait(scope.ctx(), std::chrono::hours(1))) << "an ended context does not wait at all";
}

}  // namespace
}  // namespace brevanta::live::testing
