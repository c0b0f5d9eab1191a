// Waiting for a forked child of a test to stop, continue or end, with a bound, so that a
// child that never does fails the test instead of hanging it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace brevanta::testing {

// Waits for the child to change as `options` asks (0 for its end, WUNTRACED for a stop),
// for at most a few seconds; a child that does not is killed.
inline bool waitForChild(pid_t child, int& status, int options) {
    for (int i = 0; i < 500; ++i) {
        const pid_t got = ::waitpid(child, &status, options | WNOHANG);
        if (got == child) return true;
        if (got < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
}

}  // namespace brevanta::testing
