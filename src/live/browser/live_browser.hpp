// The live browser's state and its task protocol: bookmaker -> sport -> matches (and the
// coverage side path, and "Find fixtures"), each read run as a cancellable task whose
// messages carry a sequence number, so that a superseded task's results are dropped.
// Only the console's loop touches a browser.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/api/records.hpp"
#include "live/browser/live_reads.hpp"
#include "live/browser/task_workers.hpp"
#include "live/reads/compared_odds.hpp"
#include "live/reads/fixture_odds.hpp"
#include "live/reads/fixture_pages.hpp"
#include "live/reads/live_choice.hpp"
#include "live/reads/live_directory.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "tui/command.hpp"

namespace brevanta::live {

// The stages in the order "esc" walks back through them (one number down).
enum class liveStage {
    stageBooks,
    stageSports,
    stageMatches,
    stageOdds,
    stageCoverage,
    stageCompare,
    stageFixtureSports,
};

// Where the coverage stage returns to.
struct coverageOrigin {
    liveStage stage = liveStage::stageBooks;
    int index = 0;
    std::string notice;
};

// What a browser task delivers; none for a task that ends without a value.
using liveValue =
    std::variant<std::monostate, liveDirectory, liveFixtures, std::vector<cli::bookCoverage>, oddsUpdate, comparedOdds>;

// Identifies one open browser for as long as any of its messages exists, so that the
// messages of a closed browser never reach a later one.
struct liveBrowserTag {};
using liveBrowserID = std::shared_ptr<const liveBrowserTag>;

// One message of a browser task.
struct liveMessage {
    liveBrowserID browser;
    std::uint64_t seq = 0;
    // Shared so that copies of the message stay cheap; apply takes the value out, since a
    // message is applied once.
    std::shared_ptr<liveValue> value;
    std::optional<support::error> err;
    // The task's last message.
    bool done = false;
    // Waits for the task's following message; empty on the last one.
    tui::command next;
};

// The browser's one-second redraw timer fired.
struct liveTick {
    liveBrowserID browser;
};

// What a task's job returns: its final value and error.
struct liveResult {
    liveValue value;
    std::optional<support::error> err;
};
// Hands an intermediate value to the browser; false once the task was cancelled.
using liveEmit = std::function<bool(liveValue)>;
// A job runs on a worker thread with its task's context; it must not touch the browser.
using liveJob = std::function<liveResult(const support::contextRef& ctx, const liveEmit& emit)>;

class liveBrowser {
public:
    // The reads run on `workers`, which may serve several browsers.
    explicit liveBrowser(liveReads reads, std::shared_ptr<taskWorkers> workers = std::make_shared<taskWorkers>());

    // Runs `job` as the browser's task under a context derived from `ctx`, after stopping
    // the running one. The command starts the worker and yields its first message.
    tui::command start(const support::contextRef& ctx, liveJob job);
    // Applies a message of this browser's current task; a stale one is dropped. The
    // result is the message's follow-up (the wait for the next message).
    tui::command apply(const liveMessage& msg);
    // Cancels the running task; its later messages are stale.
    void stop();
    void changeStage(liveStage next);
    // The next one-second tick of this browser.
    tui::command tick() const;

    const liveBrowserID& id() const noexcept { return id_; }
    const liveReads& reads() const noexcept { return reads_; }

    liveStage stage = liveStage::stageBooks;
    liveDirectory directory;
    liveChoice book;
    liveChoice sport;
    liveFixtures fixtures;
    std::vector<cli::bookCoverage> coverage;
    live::coverageOrigin coverageOrigin;
    std::optional<comparedOdds> comparison;
    int compareSide = 0;
    std::string compareRef;
    cli::fixtureRow fixture;
    // The highlighted row of the list.
    int index = 0;
    // The list filter, at most filterLimit bytes.
    std::string filter;
    bool search = false;
    std::string notice;
    bool loading = false;
    std::uint64_t sequence = 0;
    std::optional<support::cancelScope> cancel;
    oddsUpdate odds;
    bool confirmRefresh = false;
    std::string mode;
    // The browser asked to be closed; the console then drops it.
    bool closed = false;

private:
    liveBrowserID id_;
    liveReads reads_;
    std::shared_ptr<taskWorkers> workers_;
};

inline constexpr std::size_t filterLimit = 100;

}  // namespace brevanta::live
