// Runs a program with a given environment, collects what it writes on standard
// output and standard error, and kills it when it outlives its time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevanta::testing {

// Spawns a child process, drains its two output pipes in one poll loop and reports how it ended.
// The result fills in stages: text is appended while the pipes are open, timedOut is set if the
// deadline passes first, and the exit code or signal comes last, from waitpid. A child killed at
// the deadline normally leaves timedOut set, signal at SIGKILL and exitCode empty. Pipes that
// cannot be made and a program that cannot start throw, so a returned value stands for a child
// that did start.
struct programRun {
    bool timedOut = false;
    // Set when the program exited by itself rather than by a signal.
    std::optional<int> exitCode;
    int signal = 0;
    std::string out;
    std::string err;
};

inline programRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                             std::chrono::milliseconds limit) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading standard input ends at once instead of waiting on whatever the caller has there.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so the child keeps 1 and 2 while the pipe's own
    // descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_t child = 0;
    // args[0] is used as a path, with no search of PATH. The error comes back as the return value,
    // not in errno.
    const int spawned = ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        throw std::runtime_error("could not start " + argv[0]);
    }

    programRun run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::array<pollfd, 2> fds{pollfd{outPipe[0], POLLIN, 0}, pollfd{errPipe[0], POLLIN, 0}};
    std::array<std::string*, 2> into{&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast truncates: with 0.9 ms left the count is 0 and the run has timed out.
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A hang-up without data also sets revents, and the read below then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof(buffer));
            if (got > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips a negative descriptor and clears its revents, so the other stream can
                // go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const auto& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace brevanta::testing
