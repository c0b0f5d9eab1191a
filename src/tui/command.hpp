// Commands: what a model asks the runtime to do after Init or Update. A command is a
// small immutable value, empty for "nothing"; the runtime carries it out.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "platform/process.hpp"
#include "support/error.hpp"
#include "tui/message.hpp"

namespace brevanta::tui {

class command;

namespace commands {

// Runs on a worker thread; its message comes back to Update.
struct task {
    std::function<message()> run;
};
struct batch {
    std::vector<command> members;
};
// After `after`, `fire` builds the message on the loop's own thread, so it must be quick.
struct timer {
    std::chrono::steady_clock::duration after;
    std::function<message()> fire;
};
struct quit {};
// Hands the terminal to a child process; its outcome (exit code, or why it did not run
// or end normally) becomes a message.
struct exec {
    platform::childSpec child;
    std::function<message(const support::result<int>&)> done;
};

using kind = std::variant<task, batch, timer, quit, exec>;

}  // namespace commands

class command {
public:
    command() = default;
    command(std::nullptr_t) {}  // NOLINT: "no command" reads naturally as nullptr
    explicit command(commands::kind what) : what_(std::make_shared<const commands::kind>(std::move(what))) {}

    explicit operator bool() const noexcept { return what_ != nullptr; }
    // What to do; only for a non-empty command.
    const commands::kind& what() const noexcept { return *what_; }

private:
    std::shared_ptr<const commands::kind> what_;
};

// `fn` runs on its own worker thread and must not touch the model; an exception from it
// ends the program with an error.
command task(std::function<message()> fn);
// The non-empty members, all started at once; empty when none is left.
command batch(std::vector<command> members);
template <class... Commands>
requires(std::convertible_to<Commands, command>&&...) command batch(Commands&&... members) {
    return batch(std::vector<command>{command(std::forward<Commands>(members))...});
}
// The message of `fn` once `after` has passed. Timers live in the loop, so quitting
// never waits for one; timers due at the same moment fire in the order they were made.
command timer(std::chrono::steady_clock::duration after, std::function<message()> fn);
// Ends the program after the current message; messages still queued are dropped.
command quit();
// Suspends the screen, runs the child in the foreground until it ends, restores the
// screen with a full redraw and sends `done`'s message. Children run one at a time.
command exec(platform::childSpec child, std::function<message(const support::result<int>&)> done);

}  // namespace brevanta::tui
