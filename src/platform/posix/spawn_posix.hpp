// Starting a child process on POSIX, shared by the browser launcher and the foreground
// children: no shell, nothing of this process's open descriptors beyond the standard
// streams, chosen signal defaults, and an environment without the variables withheld.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace brevanta::platform::posix {

struct spawnRequest {
    // A path, or a bare name looked up in PATH.
    std::string program;
    std::vector<std::string> args;  // after the program name
    // The standard streams on the null device instead of this process's own.
    bool nullStreams = false;
    // A process group of its own, so that a key typed in the terminal doesn't reach it.
    bool ownProcessGroup = false;
    // Signals that get their default handling back in the child; its mask is empty.
    sigset_t defaults{};
    // Environment variables the child must not see.
    std::span<const std::string_view> withheld;
};

// Starts the child and returns its process id; the caller waits for it. Fails with
// "could not start <program>: <reason>".
support::result<pid_t> spawnChild(const spawnRequest& request);

}  // namespace brevanta::platform::posix
