/*
 * Runs a model against a terminal session until it quits, fails, is cancelled or is told to stop.
 * One thread owns the loop: each turn handles the mailbox, fires due timers, settles held escape
 * bytes and then waits on the terminal. Messages reach the model through deliver(), which starts
 * the command Update returns and then draws. Tasks and child processes run on their own threads
 * and report back through the mailbox, which also wakes the wait. Nothing jumps out of the loop to
 * end it: the cause is recorded, and ending() turns it into the result.
 */
#include "tui/program.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <variant>

#include "platform/process.hpp"
#include "tui/key_decoder.hpp"
#include "tui/renderer.hpp"

namespace brevanta::tui {
namespace {

using steadyClock = std::chrono::steady_clock;

constexpr std::string_view suspendKey = "ctrl+z";

// Messages the loop sends itself; nobody outside this file can make one.
struct childDone {
    support::result<int> outcome;
};
// Carries an exception from a worker to the loop, where it becomes the failure that ends the
// program.
struct taskFailed {
    support::error err;
};

// Where workers leave messages for the loop. Workers share it, so one that finishes
// after the loop has ended finds it closed and its message is dropped.
class mailbox {
public:
    explicit mailbox(platform::terminalSession& terminal) : terminal_(&terminal) {}

    void post(message msg) {
        std::scoped_lock lock(mutex_);
        if (closed_) return;
        items_.push_back(std::move(msg));
        // Waking under the lock means close() can't return in the middle of this call, so the
        // terminal is still there for it.
        terminal_->wake();
    }

    // Ends the wait without a message, so that the loop looks at its context again after a
    // cancellation.
    void wake() {
        std::scoped_lock lock(mutex_);
        if (!closed_) terminal_->wake();
    }

    std::deque<message> take() {
        std::scoped_lock lock(mutex_);
        // The queue is taken whole, so messages are handled without the lock and those posted
        // meanwhile wait for the next turn.
        return std::exchange(items_, {});
    }

    // After this the terminal is never touched again, whatever the workers do.
    void close() {
        std::scoped_lock lock(mutex_);
        closed_ = true;
        items_.clear();
    }

private:
    std::mutex mutex_;
    platform::terminalSession* terminal_;
    std::deque<message> items_;
    bool closed_ = false;
};

// Rethrowing is the way to get at the type behind the pointer; `thrown` must hold an exception.
support::error describeException(std::string_view where, std::exception_ptr thrown) {
    try {
        std::rethrow_exception(std::move(thrown));
    } catch (const std::exception& e) {
        return support::newError(std::string(where) + ": " + e.what());
    } catch (...) {
        return support::newError(std::string(where) + ": unknown exception");
    }
}

struct pendingTimer {
    steadyClock::time_point due;
    std::uint64_t order;
    std::function<message()> fire;
};

// A priority queue keeps its greatest element on top, so ordering by "later" puts the earliest
// timer there, and among equal times the one made first.
struct laterFirst {
    bool operator()(const pendingTimer& a, const pendingTimer& b) const noexcept {
        return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
};

class loop {
public:
    loop(model& m, platform::terminalSession& terminal, support::contextRef ctx, std::chrono::milliseconds escapeTimeout,
         std::shared_ptr<taskTally> tasks)
        : model_(m),
          terminal_(terminal),
          ctx_(std::move(ctx)),
          escapeTimeout_(escapeTimeout),
          mailbox_(std::make_shared<mailbox>(terminal)),
          tasks_(tasks ? std::move(tasks) : std::make_shared<taskTally>()) {}

    loop(const loop&) = delete;
    loop& operator=(const loop&) = delete;

    ~loop() {
        // Detached tasks may outlive the loop, so the mailbox is closed before anything else goes.
        mailbox_->close();
        onCancel_.release();
        if (child_) {
            // Cancelling has to come before the join, which would otherwise last until the child
            // ended by itself.
            child_->scope.cancel();
            child_->thread.join();
        }
    }

    support::status run() {
        // The callback shares the mailbox and not the loop, so a late cancellation finds a closed
        // box instead of a destroyed object.
        onCancel_ = ctx_->onDone([box = mailbox_] { box->wake(); });
        size_ = terminal_.size();
        schedule(model_.Init());
        render();
        // The mailbox has not been read yet, so the size is the first message Update sees, even
        // when a task from Init has already finished.
        deliver(windowSize{size_.width, size_.height});
        for (;;) {
            for (auto& msg : mailbox_->take()) {
                if (ending()) break;
                receive(msg);
            }
            fireTimers();
            if (decoder_.waiting() && steadyClock::now() - lastInput_ >= escapeTimeout_) {
                for (auto& event : decoder_.flush()) deliverInput(event);
            }
            // Checked after all handling and before the wait, so a quit never sits waiting for
            // input.
            if (auto end = ending()) return *end;

            auto events = terminal_.wait(nextWait());
            if (!events) return std::unexpected(events.error());
            if (events->stop) stop_ = events->stop;
            if (events->resized && !suspended_) resized();
            if (!events->input.empty()) {
                lastInput_ = steadyClock::now();
                for (auto& event : decoder_.feed(events->input)) deliverInput(event);
            }
            // Comes after the input is fed, so the last bytes still reach the model; an earlier
            // failure keeps its place.
            if (events->inputClosed && !failed_) failed_ = support::newError("the terminal closed");
        }
    }

private:
    struct runningChild {
        std::function<message(const support::result<int>&)> done;
        std::jthread thread;
        // Destroyed before the thread is joined, which stops a child still running.
        support::cancelScope scope;
    };

    // The order decides which cause is reported: a stop signal, then a failure, then cancellation,
    // and a normal quit last. A write that fails after a quit therefore still returns an error.
    std::optional<support::status> ending() const {
        if (stop_) return std::unexpected(platform::stopRequestedError(*stop_));
        if (failed_) return std::unexpected(*failed_);
        if (auto err = ctx_->err()) return std::unexpected(*err);
        if (quitting_) return support::status{};
        return std::nullopt;
    }

    // The loop's own two message types are caught here and never reach the model.
    void receive(const message& msg) {
        if (const auto* done = msg.as<childDone>()) {
            finishChild(done->outcome);
        } else if (const auto* failed = msg.as<taskFailed>()) {
            failed_ = failed->err;
        } else {
            deliver(msg);
        }
    }

    void deliver(const message& msg) {
        // Several keys can arrive in one read; once the first makes the model quit, the others are
        // not delivered.
        if (ending()) return;
        schedule(model_.Update(msg));
        // A quit started just above doesn't prevent this last draw, since render() looks at
        // suspension and failure alone.
        render();
    }

    void deliverInput(const inputEvent& event) {
        if (const auto* key = std::get_if<keyPress>(&event); key != nullptr && key->name == suspendKey) {
            stopHere();
            return;
        }
        // The alternative itself becomes the message, so a model asks for a keyPress or a paste,
        // not for the variant.
        std::visit([this](const auto& value) { deliver(message(value)); }, event);
    }

    // Raw mode turns the suspend key into a key press; it still stops the program, as
    // it does every other program at a shell.
    void stopHere() {
        if (ending()) return;
        if (auto stopped = terminal_.stopProcess(); !stopped) {
            failed_ = stopped.error();
            return;
        }
        resized();
    }

    void render() {
        // While a child has the terminal the model still gets messages but draws nothing;
        // finishChild() brings the screen up to date.
        if (suspended_ || failed_) return;
        const std::string bytes = renderer_.render(model_.View(), size_.width, size_.height);
        if (bytes.empty()) return;
        if (auto written = terminal_.write(bytes); !written) failed_ = written.error();
    }

    void resized() {
        renderer_.invalidate();
        const auto now = terminal_.size();
        // With an unchanged size there is nothing to tell the model, but the invalidated screen
        // still has to be drawn.
        if (now == size_) {
            render();
            return;
        }
        size_ = now;
        deliver(windowSize{size_.width, size_.height});
    }

    void schedule(const command& cmd) {
        if (!cmd) return;
        std::visit([this](const auto& what) { start(what); }, cmd.what());
    }

    void start(const commands::task& t) {
        // The captures are made on the loop's thread, so the task is entered in the tally before
        // its thread starts. The function is copied because the command may be gone while it runs.
        std::thread([box = mailbox_, run = t.run, counted = tasks_->enter()]() mutable {
            try {
                box->post(run());
            } catch (...) {
                box->post(taskFailed{describeException("a task failed", std::current_exception())});
            }
            // What the task held goes before it stops counting.
            run = nullptr;
            box.reset();
        }).detach();
    }

    void start(const commands::batch& b) {
        // Members start in order, and a quit among them does not keep later ones from starting.
        for (const auto& member : b.members) schedule(member);
    }

    // The delay counts from this moment, not from when the model built the command.
    void start(const commands::timer& t) { timers_.push(pendingTimer{steadyClock::now() + t.after, nextTimerOrder_++, t.fire}); }

    void start(const commands::quit&) { quitting_ = true; }

    void start(const commands::exec& e) {
        waitingChildren_.push_back(e);
        if (!child_) startChild();
    }

    void fireTimers() {
        // Only timers made before this round, so a model that keeps arming zero timers
        // still lets input through.
        const std::uint64_t madeBefore = nextTimerOrder_;
        const auto now = steadyClock::now();
        while (!timers_.empty() && !ending() && timers_.top().due <= now && timers_.top().order < madeBefore) {
            // Copied and popped before it fires, because delivering its message may push timers
            // and rearrange the queue.
            auto fire = timers_.top().fire;
            timers_.pop();
            deliver(fire());
        }
    }

    std::optional<std::chrono::milliseconds> nextWait() const {
        std::optional<steadyClock::time_point> wakeAt;
        if (!timers_.empty()) wakeAt = timers_.top().due;
        if (decoder_.waiting() && !suspended_) {
            const auto escapeDue = lastInput_ + escapeTimeout_;
            if (!wakeAt || escapeDue < *wakeAt) wakeAt = escapeDue;
        }
        if (!wakeAt) return std::nullopt;
        // Rounding up avoids spinning: with 0.4 ms left, rounding down would give waits of zero
        // until the timer was due. An overdue time gives zero.
        return std::max(std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - steadyClock::now()), std::chrono::milliseconds(0));
    }

    void startChild() {
        if (waitingChildren_.empty() || ending()) return;
        commands::exec next = std::move(waitingChildren_.front());
        waitingChildren_.pop_front();
        if (!suspended_) {
            if (auto suspended = terminal_.suspend(); !suspended) {
                failed_ = suspended.error();
                return;
            }
            suspended_ = true;
        }
        // Derived from the program's context, so both its cancellation and the loop's destructor
        // reach the child.
        auto scope = support::withCancel(ctx_);
        std::jthread thread([box = mailbox_, child = std::move(next.child), childCtx = scope.ctx()] {
            try {
                box->post(childDone{platform::runForeground(child, childCtx)});
            } catch (...) {
                // This leaves child_ set; the failure ends the loop, and the destructor joins the
                // thread.
                box->post(taskFailed{describeException("a child process failed", std::current_exception())});
            }
        });
        // The child may already have ended, but its message is read by this same thread, so child_
        // is set before finishChild() needs it.
        child_.emplace(runningChild{std::move(next.done), std::move(thread), std::move(scope)});
    }

    void finishChild(const support::result<int>& outcome) {
        auto done = std::move(child_->done);
        child_->thread.join();
        // Cleared before the model hears of the outcome, so an exec it returns can start at once.
        child_.reset();
        if (auto resumed = terminal_.resume(); !resumed) {
            failed_ = resumed.error();
            return;
        }
        suspended_ = false;
        decoder_.reset();
        resized();
        deliver(done(outcome));
        // Update may have started the next child already; otherwise the queue moves on here.
        if (!child_) startChild();
    }

    model& model_;
    platform::terminalSession& terminal_;
    support::contextRef ctx_;
    std::chrono::milliseconds escapeTimeout_;
    std::shared_ptr<mailbox> mailbox_;
    std::shared_ptr<taskTally> tasks_;
    support::callbackRegistration onCancel_;

    renderer renderer_;
    keyDecoder decoder_;
    // Read only while the decoder is waiting, hence after some input has set it.
    steadyClock::time_point lastInput_;
    platform::terminalSize size_;

    std::priority_queue<pendingTimer, std::vector<pendingTimer>, laterFirst> timers_;
    std::uint64_t nextTimerOrder_ = 0;

    std::deque<commands::exec> waitingChildren_;
    std::optional<runningChild> child_;
    bool suspended_ = false;

    bool quitting_ = false;
    std::optional<support::error> failed_;
    std::optional<platform::stopSignal> stop_;
};

}  // namespace

support::status run(model& m, platform::terminalSession& terminal, const support::contextRef& ctx,
                    std::chrono::milliseconds escapeTimeout, std::shared_ptr<taskTally> tasks) {
    try {
        // An exception from the model unwinds through the loop's destructor first, so the mailbox
        // is closed and a running child joined before the error is returned.
        loop running(m, terminal, ctx ? ctx : support::backgroundContext(), escapeTimeout, std::move(tasks));
        return running.run();
    } catch (...) {
        return std::unexpected(describeException("the terminal program failed", std::current_exception()));
    }
}

support::status run(model& m, const settings& s) {
    if (!s.output || !s.output->handle()) return support::failure("the output is not a terminal");
    auto session = platform::openTerminalSession(s.input, *s.output->handle());
    if (!session) return std::unexpected(session.error());
    // The session is a local here and outlives the loop, which keeps just a reference to it.
    return run(m, **session, s.ctx, s.escapeTimeout, s.tasks);
}

}  // namespace brevanta::tui
