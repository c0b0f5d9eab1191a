// Processes: the running program's own path, and child processes that take over the
// terminal in the foreground until they end or their context is cancelled.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::platform {

struct childSpec {
    // A path, or a bare name looked up in PATH. No shell is involved.
    std::string program;
    std::vector<std::string> args;  // after the program name
    // How long a cancelled child has between the polite request to stop and the kill.
    std::chrono::milliseconds grace{2000};
};

// The child ended by a signal (an interrupt typed while it owned the terminal, a kill).
class childKilled final : public support::errorNode {
public:
    childKilled(std::string program, int signal) : program_(std::move(program)), signal_(signal) {}
    std::string message() const override;
    int signal() const noexcept { return signal_; }

private:
    std::string program_;
    int signal_;
};

// The absolute path of the running executable.
support::result<std::string> executablePath();

// Runs the child attached to this process's standard input, output and error (and no
// other descriptor of this process) and waits for it; returns its exit code. The child is always reaped before this returns.
// Cancelling `ctx` asks the child to stop (SIGTERM), then kills it after `grace`; the
// result is then the context's error. While the child runs, an interrupt typed in the
// terminal reaches the child only: this process ignores SIGINT and SIGQUIT meanwhile, as
// system() does. One foreground child runs at a time; a second caller waits its turn.
support::result<int> runForeground(const childSpec& child, const support::contextRef& ctx);

}  // namespace brevanta::platform
