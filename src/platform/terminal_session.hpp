// A full-screen session on a terminal: raw input, the alternate screen, a hidden cursor
// and bracketed paste while it lives, and the terminal exactly as it was afterwards.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/stream.hpp"

namespace brevanta::platform {

struct terminalSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const terminalSize&, const terminalSize&) = default;
};

// Why the operating system asked the program to stop (SIGTERM and SIGHUP on POSIX).
enum class stopSignal { terminate, hangUp };

// What one wait brought; several things can arrive together.
struct terminalEvents {
    std::string input;  // bytes typed or pasted, as the terminal sent them
    // The size may have changed, or the process was continued after being stopped (the
    // full screen and its modes are then set again): either way the screen is to be
    // drawn whole.
    bool resized = false;
    bool woken = false;        // wake() was called
    bool inputClosed = false;  // end of input: the terminal went away
    std::optional<stopSignal> stop;
};

// One terminal in full-screen mode. Every method except wake() belongs to the one thread
// that runs the screen.
class terminalSession {
public:
    virtual ~terminalSession() = default;

    // The size in cells; 80x24 when the terminal does not say.
    virtual terminalSize size() const = 0;
    // Blocks until something arrives, wake() is called or the time-out passes (none:
    // no time-out). While suspended the input is left alone: a child process reads it.
    virtual support::result<terminalEvents> wait(std::optional<std::chrono::milliseconds> timeout) = 0;
    // Makes a blocked or the next wait() return; safe from any thread and cheap.
    virtual void wake() noexcept = 0;
    virtual support::status write(std::string_view bytes) = 0;
    // Hands the terminal over (normal screen, visible cursor, the original modes) and
    // takes it back; the screen must be redrawn whole after resume().
    virtual support::status suspend() = 0;
    virtual support::status resume() = 0;
    // Stops the process as the terminal's suspend key does at a shell: the shell gets its
    // screen and modes back while the process is stopped, and the full screen returns
    // when it continues (redraw it whole). A stop request from outside (SIGTSTP) is
    // handled the same way inside wait(), which then reports `resized`. Where the
    // process cannot be stopped (no job control) it goes on at once.
    virtual support::status stopProcess() = 0;
};

// Opens a session on a terminal: `input` is where keys come from and whose modes are
// changed, `output` where the screen goes. At most one session exists at a time in a
// process, since it owns the window-size, stop and continue signals while it lives.
support::result<std::unique_ptr<terminalSession>> openTerminalSession(support::nativeHandle input, support::nativeHandle output);

// The error a full-screen program ends with after a stop signal, once the terminal is
// restored. Found in a chain with `err.find<stopRequested>()`.
class stopRequested final : public support::errorNode {
public:
    explicit stopRequested(stopSignal which) : which_(which) {}
    std::string message() const override;
    stopSignal which() const noexcept { return which_; }

private:
    stopSignal which_;
};

support::error stopRequestedError(stopSignal which);

// Ends the process the conventional way for the signal: its default action is restored
// and the signal raised again, so the parent sees "killed by SIGTERM" (status 143 in a
// shell), or SIGHUP (129).
[[noreturn]] void raiseStopSignal(stopSignal which);

}  // namespace brevanta::platform
