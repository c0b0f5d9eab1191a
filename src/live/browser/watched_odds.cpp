/*
 * Runs the odds watch and handles its keys. liveOddsKey turns a key into a state change or a new
 * watch; startWatchedOdds resets the browser's odds state, copies what the task needs and starts
 * one of snapshot, stream or timedRefresh. Those three see only the copies and report through
 * emitted updates and a final result, while the browser's own fields are changed by the key
 * functions.
 */
#include "live/browser/watched_odds.hpp"

#include <algorithm>
#include <utility>

#include "live/browser/live_choices.hpp"
#include "live/browser/odds_lines.hpp"
#include "live/reads/owned_fixture.hpp"
#include "live/reads/stream_discovery.hpp"

namespace brevanta::live {
namespace {

constexpr int pageStep = 10;

// What a watch task works on: its own copies, never the browser.
struct watchInputs {
    std::string mode;
    cli::app a;
    liveReads reads;
    foundFixture fixture;
    cli::accessRecord grants;
};

// The end of a task whose context ended: its message is stale and never shown.
liveResult cancelled(const support::contextRef& ctx) { return {std::monostate{}, ctx->err().value_or(support::canceled())}; }

liveResult snapshot(const watchInputs& in, const support::contextRef& ctx) {
    auto read = in.reads.odds(in.a, ctx, in.grants.MaxPageSize, in.fixture.row);
    if (!read) return {std::monostate{}, read.error()};
    return {std::move(*read), std::nullopt};
}

liveResult stream(const watchInputs& in, const support::contextRef& ctx, const liveEmit& emit) {
    // Holds emit by reference, so it is only good for the duration of this call.
    const oddsEmit forward = [&emit](oddsUpdate update) { return emit(std::move(update)); };
    const auto streamed = in.reads.stream(in.a, ctx, forward, in.fixture.row, in.grants);
    if (streamed) return {};
    // A fixture without a verified stream is no failure for "auto": its odds are read once.
    if (in.mode == watch_mode::autoMode && streamed.error().contains(noVerifiedStream()) && !ctx->done()) {
        return snapshot(in, ctx);
    }
    // Reached when the stream was asked for by name, when the error is another one, or when the
    // context has ended; no extra read is spent then.
    return {std::monostate{}, streamed.error()};
}

// Makes up to six reads with five waits of 15 seconds between them, at least 75 seconds when it
// runs to the end. The first failed read ends it with that error.
liveResult timedRefresh(const watchInputs& in, const support::contextRef& ctx, const liveEmit& emit) {
    for (int read = 0; read < refreshReads; ++read) {
        if (ctx->done()) return cancelled(ctx);
        auto update = in.reads.odds(in.a, ctx, in.grants.MaxPageSize, in.fixture.row);
        if (!update) return {std::monostate{}, update.error()};
        update->state = odds_state::timedRefresh;
        // Counts down from 5 after the first read to 0 after the last.
        update->remaining = refreshReads - 1 - read;
        const bool last = update->remaining == 0;
        // The update is moved away here, which is why `last` is worked out before.
        if (!emit(std::move(*update))) return cancelled(ctx);
        if (!last && in.reads.wait(ctx, refreshInterval)) return cancelled(ctx);
    }
    return {};
}

void stopUpdates(liveBrowser& b) {
    // Read before the mode is cleared below, since the notice depends on it.
    const bool streaming = b.mode == watch_mode::stream;
    b.stop();
    // Replaces the whole update, so rows of the stopped watch do not stay on screen.
    b.odds = oddsUpdate{.state = std::string(odds_state::stopped)};
    b.mode.clear();
    // A stream costs nothing per update; a REST read cut short may still be counted.
    b.notice = streaming ? std::string(updatesStopped) : std::string(updatesStopped) + std::string(checkInterrupted);
}

void openComparison(liveBrowser& b) {
    const bool streaming = b.mode == watch_mode::stream;
    // A stream with a board on screen may be left for the comparison; a read in progress may not.
    if (b.loading && !(streaming && !b.odds.rows.empty())) return;
    b.changeStage(liveStage::stageCompare);
    b.comparison.reset();
    b.compareSide = 0;
    b.compareRef.clear();
    if (streaming) {
        b.odds = oddsUpdate{.state = std::string(odds_state::stopped)};
        b.mode.clear();
    }
}

}  // namespace

tui::command startWatchedOdds(console::consoleModel& console, liveBrowser& b, std::string_view mode) {
    b.odds = oddsUpdate{.state = std::string(odds_state::connecting)};
    b.notice.clear();
    // Must be set before the inputs are built, which copy the mode from the browser.
    b.mode = std::string(mode);
    b.index = 0;
    // Shared and const: copies of the task's function all read the same inputs, and none can
    // change them.
    auto in = std::make_shared<const watchInputs>(
        watchInputs{b.mode, console.app, b.reads(), ownedFixture(b.fixture), b.directory.grants});
    return b.start(console.ctx, [in = std::move(in)](const support::contextRef& ctx, const liveEmit& emit) {
        if (in->mode == watch_mode::snapshot) return snapshot(*in, ctx);
        if (in->mode == watch_mode::stream || in->mode == watch_mode::autoMode) return stream(*in, ctx, emit);
        return timedRefresh(*in, ctx, emit);
    });
}

tui::command liveOddsKey(console::consoleModel& console, liveBrowser& b, std::string_view key) {
    // While the question is open, every key but "enter" is swallowed here, "q" included.
    if (b.confirmRefresh) {
        if (key != "enter") return {};
        b.confirmRefresh = false;
        return startWatchedOdds(console, b, watch_mode::refresh);
    }
    if (key == "s" || key == "w") {
        // A running task is not replaced by these keys; "c" has to stop it first.
        if (b.loading) return {};
        return startWatchedOdds(console, b, key == "s" ? watch_mode::snapshot : watch_mode::stream);
    }
    if (key == "r") {
        // Nothing is read until the cost is confirmed.
        if (!b.loading) b.confirmRefresh = true;
    } else if (key == "c") {
        stopUpdates(b);
    } else if (key == "a") {
        if (!b.loading && !coverageBooks(b).empty()) return compareBooks(console, b);
    } else if (key == "m") {
        openComparison(b);
    } else if (key == "q") {
        b.stop();
        b.closed = true;
    } else if (key == "up" || key == "down" || key == "pgup" || key == "pgdown") {
        // The lines are laid out only to be counted. The width must follow the same formula as
        // appendOddsWindow, or the scroll limit would not fit the lines shown.
        const auto lines = oddsLines(b.odds.rows, std::max(console.width - 6, 1), console.app.now());
        scrollOdds(b, key, static_cast<int>(lines.size()));
    }
    return {};
}

void scrollOdds(liveBrowser& b, std::string_view key, int count) {
    int step = 0;
    if (key == "up") {
        step = -1;
    } else if (key == "down") {
        step = 1;
    } else if (key == "pgup") {
        step = -pageStep;
    } else if (key == "pgdown") {
        step = pageStep;
    } else {
        return;
    }
    // With 25 lines, "pgdown" from 20 gives 30, cut to 24. The max comes last so that an empty
    // list, whose upper bound is -1, ends at 0.
    b.index = std::max(std::min(b.index + step, count - 1), 0);
}

}  // namespace brevanta::live
