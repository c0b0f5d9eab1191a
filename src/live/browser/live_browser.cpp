/*
 * Runs the browser's reads on worker threads and folds their messages into its state. The command
 * from start launches the job, whose values go through a queue; a message that is not the last
 * carries the command that waits for its successor, and apply returns it, so the console's loop
 * draws the stream one message at a time. The sequence number ties this together: stop raises it,
 * start captures it and apply drops whatever carries another.
 */
#include "live/browser/live_browser.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

#include "cli/api/problem.hpp"
#include "live/browser/live_choices.hpp"
#include "live/browser/task_queue.hpp"

namespace brevanta::live {
namespace {

using queueRef = std::shared_ptr<taskQueue<liveMessage>>;

// The waiting step: the task's next message, or nothing once its context ended.
tui::message takeNext(const queueRef& queue, const support::contextRef& ctx) {
    if (auto taken = queue->take(*ctx)) return std::move(*taken);
    return {};
}

// Closes the queue on every way out of the worker, so that a waiting step never waits
// for a worker that is gone. A cancelled task's message may still wait in the queue with
// nobody left to take it; it goes, since it holds the waiting step and so the queue itself.
struct closeOnExit {
    queueRef queue;
    support::contextRef ctx;
    ~closeOnExit() { queue->close(ctx->done()); }
};

// Turns an exception into an error result, so that a failed job still delivers a final message and
// the browser leaves its loading state.
liveResult runJob(const liveJob& job, const support::contextRef& ctx, const liveEmit& emit) {
    try {
        return job(ctx, emit);
    } catch (const std::exception& e) {
        return {std::monostate{}, support::newError(e.what())};
    }
}

}  // namespace

liveBrowser::liveBrowser(liveReads reads, std::shared_ptr<taskWorkers> workers)
    : id_(std::make_shared<const liveBrowserTag>()), reads_(std::move(reads)), workers_(std::move(workers)) {}

tui::command liveBrowser::start(const support::contextRef& ctx, liveJob job) {
    // Comes before the sequence is read, since stop raises it: with sequence 4, the old task's
    // messages carry 4 and the new task's carry 5.
    stop();
    const std::uint64_t number = sequence;
    auto scope = support::withCancel(ctx);
    support::contextRef taskCtx = scope.ctx();
    cancel.emplace(std::move(scope));
    loading = true;

    auto queue = std::make_shared<taskQueue<liveMessage>>();
    const tui::command next = tui::task([queue, taskCtx] { return takeNext(queue, taskCtx); });
    // Nothing runs until this command is executed. It copies the id and the worker pool instead of
    // holding the browser, which must not be touched from another thread.
    return tui::task([queue, taskCtx, next, number, browser = id_, workers = workers_, job = std::move(job)] {
        const bool started = workers->start([queue, taskCtx, next, number, browser, job] {
            // Declared first and so destroyed last, after the final message has been offered.
            const closeOnExit closer{queue, taskCtx};
            const liveEmit emit = [&](liveValue value) {
                return queue->offer(
                    liveMessage{browser, number, std::make_shared<liveValue>(std::move(value)), std::nullopt, false, next},
                    *taskCtx);
            };
            liveResult result = runJob(job, taskCtx, emit);
            queue->offer(
                liveMessage{
                    browser, number, std::make_shared<liveValue>(std::move(result.value)), std::move(result.err), true, {}},
                *taskCtx);
        });
        // The console has ended: nothing is read any more.
        if (!started) return tui::message();
        return takeNext(queue, taskCtx);
    });
}

tui::command liveBrowser::apply(const liveMessage& msg) {
    // Both tests are needed: the sequence starts at 0 in each browser, so two browsers can use the
    // same number.
    if (msg.browser != id_ || msg.seq != sequence) return {};
    if (msg.done) {
        cancel.reset();
        loading = false;
    }
    if (msg.value) {
        // A monostate matches no branch, so for a job that ends without a value this step leaves
        // the data and the notice as they were.
        std::visit(
            [this](auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, liveDirectory>) {
                    directory = std::move(value);
                    notice.clear();
                    if (stage == liveStage::stageFixtureSports && directory.publishedSports.empty()) {
                        notice = "The current catalogue has no active sports.";
                    } else if (stage == liveStage::stageBooks && directory.books.empty()) {
                        notice = directory.hasAccess ? "The current catalogue has no active entries for your delivery access."
                                                     : "No bookmaker and sport pairs currently have delivery access.";
                    }
                } else if constexpr (std::is_same_v<T, liveFixtures>) {
                    fixtures = std::move(value);
                    notice.clear();
                    const auto count = static_cast<int>(liveOptions(*this).size());
                    // The index counts filtered rows, so the filtered size bounds it: index 7 with
                    // 3 rows left becomes 2, and an empty list gives 0.
                    index = std::min(index, std::max(count - 1, 0));
                } else if constexpr (std::is_same_v<T, std::vector<cli::bookCoverage>>) {
                    coverage = std::move(value);
                    notice.clear();
                } else if constexpr (std::is_same_v<T, oddsUpdate>) {
                    odds = std::move(value);
                    if (mode == "auto" && odds.state == odds_state::websocket) mode = "stream";
                    notice.clear();
                } else if constexpr (std::is_same_v<T, comparedOdds>) {
                    comparison = std::move(value);
                    notice.clear();
                }
            },
            *msg.value);
        *msg.value = std::monostate{};
    }
    // Runs after the value, because a result can hold both: a failed directory read delivers an
    // empty directory, whose notice is replaced here by the error's.
    if (msg.err) {
        notice = cli::liveProblem(msg.err);
        if (stage == liveStage::stageOdds) {
            odds = oddsUpdate{.state = std::string(odds_state::unavailable)};
            mode.clear();
        }
    } else if (msg.done && stage == liveStage::stageOdds && mode == "refresh") {
        odds.state = odds_state::refreshComplete;
        mode.clear();
    }
    return msg.next;
}

void liveBrowser::stop() {
    cancel.reset();
    loading = false;
    // Cancelling alone is not enough, since a message may already have left the queue; the new
    // number makes apply drop it.
    ++sequence;
}

void liveBrowser::changeStage(liveStage next) {
    stop();
    stage = next;
    index = 0;
    notice.clear();
    filter.clear();
    search = false;
}

tui::command liveBrowser::tick() const {
    return tui::timer(std::chrono::seconds(1), [browser = id_] { return tui::message(liveTick{browser}); });
}

}  // namespace brevanta::live
