// A console with the real live browser over reads the test controls: a small directory,
// fixture pages, coverage answers, odds reads and streams set per test, a clock for the
// timed refresh's waits, and a record of what was asked. The browser's tasks are run by
// hand on the test's thread, so every message is hand-fed.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "live/browser/live_browser.hpp"
#include "live/browser/live_choices.hpp"
#include "live/browser/live_pane.hpp"
#include "live/reads/stream_discovery.hpp"
#include "unit/console/console_fixture.hpp"

namespace brevanta::console {
inline void PrintTo(const consoleKey& k, std::ostream* os) { *os << '"' << k.key << "\" \"" << k.action << '"'; }
}  // namespace brevanta::console

namespace brevanta::live::testing {

using console::testing::asTask;
using console::testing::asTimer;
using console::testing::isQuit;
using console::testing::startTime;

// Owns the texts the fixture rows borrow.
class fixtureTexts {
public:
    std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

    // A football match of bookmaker 4 between two teams, starting `minutes` after the
    // tests' start time.
    cli::fixtureRow match(int number, std::string home, std::string away, int minutes = 90,
                          std::string competition = "Premier League", std::string book = "4", std::string sport = "football") {
        cli::fixtureRow row;
        row.ID = keep("fx-" + std::to_string(number));
        row.Ref = keep("c1_ref_" + std::to_string(number));
        row.Bookmaker = keep(std::move(book));
        row.Sport = keep(std::move(sport));
        row.Competition = keep(std::move(competition));
        row.Status = keep("scheduled");
        row.StartsAt = startTime + std::chrono::minutes(minutes);
        row.Participants = {{keep(std::move(home)), "home"}, {keep(std::move(away)), "away"}};
        return row;
    }

    std::vector<cli::fixtureRow> matches(int first, int count) {
        std::vector<cli::fixtureRow> rows;
        for (int i = first; i < first + count; ++i) {
            rows.push_back(match(i, "Home " + std::to_string(i), "Away " + std::to_string(i), 60 + i));
        }
        return rows;
    }

private:
    std::deque<std::string> texts_;
};

// Bookmakers 4 (football, tennis), 2 (football) and 12 (football, tennis fixtures
// only); football, tennis and cricket published, nobody has cricket.
inline liveDirectory sampleDirectory() {
    liveDirectory d;
    d.books = {{"4", "Pinnacle", "Global"}, {"2", "Tradewell Exchange", "United Kingdom"}, {"12", "Meridian Sports", "Europe"}};
    const liveChoice football{"football", "Football", "active"};
    const liveChoice tennis{"tennis", "Tennis", "active"};
    const liveChoice cricket{"cricket", "Cricket", "active"};
    d.sports = {{"4", {football, tennis}}, {"2", {football}}, {"12", {football, tennis}}};
    d.publishedSports = {football, tennis, cricket};
    d.booksPerSport = {{"football", 3}, {"tennis", 2}};
    d.fixtureOnly = {{"12:tennis", true}};
    d.grants.MaxPageSize = 50;
    d.purchased = 2;
    d.hasAccess = true;
    return d;
}

struct pageRequest {
    std::string book;
    std::string sport;
    std::int64_t limit = 0;
    std::string cursor;
    std::size_t heldRows = 0;
};

struct coverageRequest {
    std::string sport;
    std::vector<std::string> books;
};

// An odds read, at the refresh clock's time.
struct oddsRequest {
    std::string ref;
    std::int64_t limit = 0;
    std::chrono::seconds at{};
};

struct streamRequest {
    std::string ref;
    std::vector<std::string> features;
};

// A stream that hands over `updates` and then stays open until its context ends.
inline std::function<support::status(const support::contextRef&, const oddsEmit&)> streaming(std::vector<oddsUpdate> updates) {
    return [updates](const support::contextRef& ctx, const oddsEmit& emit) -> support::status {
        for (const auto& update : updates) {
            if (!emit(update)) return ctx->err() ? support::status(std::unexpected(*ctx->err())) : support::status();
        }
        ctx->waitFor(std::chrono::minutes(1));
        if (auto ended = ctx->err()) return std::unexpected(*ended);
        return {};
    };
}

struct compareRequest {
    std::string watchedRef;
    std::string otherRef;
    std::int64_t limit = 0;
};

// What the reads answer and what they were asked. Reads run on the tasks' workers.
struct readScript {
    std::mutex mutex;
    support::result<liveDirectory> directory = sampleDirectory();
    std::deque<fixturePageResult> pages;
    support::result<std::vector<cli::bookCoverage>> coverage = std::vector<cli::bookCoverage>{};
    // The odds reads' answers, in order.
    std::deque<support::result<oddsUpdate>> odds;
    // The stream; none given: the fixture has no verified stream.
    std::function<support::status(const support::contextRef&, const oddsEmit&)> stream;
    // The timed refresh's clock: a wait moves it on at once, unless `holdWaits`, when the
    // wait lasts until its context ends (`waitHeld` once it waits, `waitEnded` after).
    std::chrono::seconds clock{0};
    bool holdWaits = false;
    std::promise<void> waitHeld;
    std::promise<bool> waitEnded;
    int directoryReads = 0;
    std::vector<pageRequest> pageRequests;
    std::vector<coverageRequest> coverageRequests;
    std::vector<oddsRequest> oddsRequests;
    std::vector<streamRequest> streamRequests;
    std::vector<std::chrono::seconds> waits;
    std::deque<support::result<comparedOdds>> comparisons;
    std::vector<compareRequest> compareRequests;
    // The contexts the comparisons ran under, to see whether they were cancelled.
    std::vector<support::contextRef> compareContexts;
};

inline liveReads scriptedReads(const std::shared_ptr<readScript>& script) {
    liveReads reads;
    reads.directory = [script](const cli::app&, const support::contextRef&) {
        const std::lock_guard lock(script->mutex);
        ++script->directoryReads;
        return script->directory;
    };
    reads.page = [script](const cli::app&, const support::contextRef&, std::string_view book, std::string_view sport,
                          std::int64_t limit, const liveFixtures& current) {
        const std::lock_guard lock(script->mutex);
        script->pageRequests.push_back({std::string(book), std::string(sport), limit, current.cursor, current.rows.size()});
        if (script->pages.empty()) return fixturePageResult{current, support::newError("no page scripted")};
        auto next = std::move(script->pages.front());
        script->pages.pop_front();
        return next;
    };
    reads.coverage = [script](const cli::app&, const support::contextRef&, std::string_view sport,
                              std::span<const std::string> books) {
        const std::lock_guard lock(script->mutex);
        script->coverageRequests.push_back({std::string(sport), {books.begin(), books.end()}});
        return script->coverage;
    };
    reads.odds = [script](const cli::app&, const support::contextRef&, std::int64_t limit,
                          const cli::fixtureRow& fixture) -> support::result<oddsUpdate> {
        const std::lock_guard lock(script->mutex);
        script->oddsRequests.push_back({std::string(fixture.Ref), limit, script->clock});
        if (script->odds.empty()) return support::failure("no odds scripted");
        auto next = std::move(script->odds.front());
        script->odds.pop_front();
        return next;
    };
    reads.stream = [script](const cli::app&, const support::contextRef& ctx, const oddsEmit& emit, const cli::fixtureRow& fixture,
                            const cli::accessRecord& grants) -> support::status {
        std::function<support::status(const support::contextRef&, const oddsEmit&)> stream;
        {
            const std::lock_guard lock(script->mutex);
            script->streamRequests.push_back({std::string(fixture.Ref), grants.Features});
            stream = script->stream;
        }
        if (!stream) return std::unexpected(noVerifiedStream());
        return stream(ctx, emit);
    };
    reads.wait = [script](const support::contextRef& ctx, std::chrono::steady_clock::duration duration) {
        {
            const std::lock_guard lock(script->mutex);
            script->waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(duration));
            if (!script->holdWaits) {
                script->clock += std::chrono::duration_cast<std::chrono::seconds>(duration);
                return ctx->done();
            }
        }
        script->waitHeld.set_value();
        const bool ended = ctx->waitFor(std::chrono::minutes(1));
        script->waitEnded.set_value(ended);
        return ended;
    };
    reads.compare = [script](const cli::app&, const support::contextRef& ctx, const cli::fixtureRow& watched,
                             std::string_view other, std::int64_t limit) -> support::result<comparedOdds> {
        const std::lock_guard lock(script->mutex);
        script->compareRequests.push_back({std::string(watched.Ref), std::string(other), limit});
        script->compareContexts.push_back(ctx);
        if (script->comparisons.empty()) return support::failure("no comparison scripted");
        auto next = std::move(script->comparisons.front());
        script->comparisons.pop_front();
        return next;
    };
    return reads;
}

// The members of a batch, or the command alone.
inline std::vector<tui::command> members(const tui::command& cmd) {
    if (!cmd) return {};
    if (const auto* b = std::get_if<tui::commands::batch>(&cmd.what())) return b->members;
    return {cmd};
}

inline const tui::commands::task* taskOf(const tui::command& cmd) {
    for (const auto& member : members(cmd)) {
        if (const auto* t = asTask(member)) return t;
    }
    return nullptr;
}

// Made before the console, whose opener it is given.
struct scriptHolder {
    std::shared_ptr<readScript> script = std::make_shared<readScript>();
};

struct browserFixture : scriptHolder, console::testing::consoleFixture {
    explicit browserFixture(int width = 80, int height = 24, bool color = false)
        : consoleFixture(width, height, color, browserOpener(scriptedReads(script))) {}
    browserFixture(const browserFixture&) = delete;
    browserFixture& operator=(const browserFixture&) = delete;
    // The console goes before the texts: its end waits for the reads still running, and
    // a cancelled read may still hold rows that borrow them.
    ~browserFixture() { m.reset(); }

    // Signs in and opens "Live odds" (or "Find fixtures"); the directory is loaded
    // unless `load` is false, in which case the load's command is kept in `pending`.
    void open(bool findFixtures = false, bool load = true) {
        signIn();
        m->rail.select(findFixtures ? 1 : 0);
        pending = press("enter");
        if (load) finish();
    }

    liveBrowser& browser() {
        auto* open = openBrowser(*m);
        EXPECT_NE(open, nullptr) << "no browser is open";
        return *open;
    }

    // Runs the task of `pending` (the last command when none is given) to its next
    // message and hands that to the console; the follow-up becomes `pending`.
    tui::message step() {
        const auto* task = taskOf(pending);
        EXPECT_NE(task, nullptr) << "no task to run";
        if (task == nullptr) return {};
        const tui::message msg = task->run();
        pending = m->Update(msg);
        return msg;
    }

    // Runs the pending task's messages until its last one.
    void finish() {
        for (int guard = 0; guard < 100 && taskOf(pending); ++guard) step();
    }

    tui::command act(std::string_view name) {
        pending = press(name);
        return pending;
    }

    // Opens "Live odds", chooses Pinnacle and football and loads `rows` (with `cursor`).
    void toMatches(std::vector<cli::fixtureRow> rows, std::string cursor = {}) {
        open();
        script->pages.push_back({liveFixtures{std::move(rows), std::move(cursor), {}, {}}, std::nullopt});
        act("enter");  // Pinnacle
        act("enter");  // Football
        finish();
    }

    // From the match list of `rows`, opens the first match; its watch ("auto") runs to its
    // end: a snapshot of `snapshot` when no stream is scripted.
    void toOdds(std::vector<cli::fixtureRow> rows, oddsUpdate snapshot = {.state = "REST SNAPSHOT"}) {
        toMatches(std::move(rows));
        script->odds.push_back(std::move(snapshot));
        act("enter");
        if (!script->stream) finish();
    }

    fixtureTexts texts;
    tui::command pending;
};

}  // namespace brevanta::live::testing
