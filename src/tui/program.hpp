// The loop of a full-screen program: runs a model on a terminal until the model quits,
// the context ends, the system asks the program to stop, or something fails. The
// terminal is restored on every one of these ways out.
#pragma once

#include <chrono>
#include <memory>

#include "platform/terminal_session.hpp"
#include "support/context.hpp"
#include "support/stream.hpp"
#include "tui/model.hpp"
#include "tui/task_tally.hpp"

namespace brevanta::tui {

// How long a lone ESC waits for the rest of an escape sequence before it counts as "esc".
inline constexpr std::chrono::milliseconds defaultEscapeTimeout{50};

struct settings {
    // The loop ends with this context's error when it is cancelled.
    support::contextRef ctx;
    // The terminal: keys come from `input`, the screen goes to the handle of `output`.
    support::nativeHandle input = 0;
    std::shared_ptr<support::outputStream> output;
    std::chrono::milliseconds escapeTimeout = defaultEscapeTimeout;
    // Counts the tasks still running; the loop keeps its own count when none is given.
    std::shared_ptr<taskTally> tasks;
};

// Opens a session on the terminal and runs the model on it; see the overload below.
support::status run(model& m, const settings& s);

// Runs the model on a terminal session the caller opened and will close.
//
// Order: Init, a first View, a windowSize message, then every message as it arrives,
// each followed by View. Ctrl+Z never reaches the model: it stops the process with the
// shell's screen back, as a stop from outside does (terminalSession::stopProcess), and
// the screen is drawn whole when the process continues.
//
// Ends with success after a quit command; with the context's error when `ctx` is
// cancelled; with platform::stopRequested after a stop signal (the caller may then
// restore anything else and end the process with platform::raiseStopSignal); with an
// error when the terminal fails or closes, when a task or the model throws.
//
// Tasks still running at the end are abandoned, not joined: each runs on a detached
// thread holding only its own function and a mailbox that is closed when the loop
// ends, so their messages are dropped and nothing of the loop is touched. Derive their
// work from `ctx` (or a context the caller cancels) so that they finish soon after;
// `tasks` lets the caller wait for that.
// A child process still running at the end is stopped (see platform::runForeground)
// and waited for before this returns.
support::status run(model& m, platform::terminalSession& terminal, const support::contextRef& ctx,
                    std::chrono::milliseconds escapeTimeout = defaultEscapeTimeout, std::shared_ptr<taskTally> tasks = nullptr);

}  // namespace brevanta::tui
