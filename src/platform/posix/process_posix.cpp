#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/posix/spawn_posix.hpp"
#include "platform/process.hpp"

namespace brevanta::platform {
namespace {

std::string signalName(int number) {
    if (const char* abbreviation = ::sigabbrev_np(number)) return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(number);
}

// Signal dispositions are process-wide, so foreground children take turns.
std::mutex& foregroundTurn() {
    static std::mutex turn;
    return turn;
}

// Like system(): while the child owns the terminal, the interrupt and quit keys are
// meant for it alone.
class ignoredInterrupts {
public:
    ignoredInterrupts() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &previousInterrupt_);
        ::sigaction(SIGQUIT, &ignore, &previousQuit_);
    }
    ignoredInterrupts(const ignoredInterrupts&) = delete;
    ignoredInterrupts& operator=(const ignoredInterrupts&) = delete;
    ~ignoredInterrupts() {
        ::sigaction(SIGINT, &previousInterrupt_, nullptr);
        ::sigaction(SIGQUIT, &previousQuit_, nullptr);
    }

    // The child gets the dispositions this process had before, not the ignoring.
    sigset_t restoredInChild() const {
        sigset_t set;
        sigemptyset(&set);
        if (previousInterrupt_.sa_handler != SIG_IGN) sigaddset(&set, SIGINT);
        if (previousQuit_.sa_handler != SIG_IGN) sigaddset(&set, SIGQUIT);
        return set;
    }

private:
    struct sigaction previousInterrupt_ {};
    struct sigaction previousQuit_ {};
};

// Owns a started child: a child that is still there when this ends is killed and reaped.
class childProcess {
public:
    explicit childProcess(pid_t pid) : pid_(pid) {}
    childProcess(const childProcess&) = delete;
    childProcess& operator=(const childProcess&) = delete;
    ~childProcess() {
        if (reaped_) return;
        ::kill(pid_, SIGKILL);
        static_cast<void>(reap());
    }

    pid_t pid() const noexcept { return pid_; }

    int reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_;
    bool reaped_ = false;
};

// Shared with the thread that waits for the exit and with the context's callback, either
// of which may outlast the call that started them by a moment.
struct exitWatch {
    std::mutex mutex;
    std::condition_variable changed;
    bool exited = false;
};

}  // namespace

std::string childKilled::message() const { return program_ + " was killed by " + signalName(signal_); }

support::result<std::string> executablePath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t got = ::readlink("/proc/self/exe", path.data(), path.size());
        if (got < 0) return support::failure(std::string("could not find the running program: ") + std::strerror(errno));
        if (static_cast<std::size_t>(got) < path.size()) {
            path.resize(static_cast<std::size_t>(got));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

support::result<int> runForeground(const childSpec& child, const support::contextRef& ctx) {
    if (auto err = ctx->err()) return std::unexpected(support::wrap(*err, child.program + " was not started"));

    std::scoped_lock turn(foregroundTurn());
    const ignoredInterrupts ignoring;

    // The child shares the terminal and the standard streams, nothing else of ours.
    const posix::spawnRequest request{.program = child.program, .args = child.args, .defaults = ignoring.restoredInChild()};
    const auto spawned = posix::spawnChild(request);
    if (!spawned) return std::unexpected(spawned.error());
    const pid_t pid = *spawned;

    // Declared before the child so that it is joined after an early kill and reap.
    std::jthread waiter;
    childProcess process(pid);
    auto watch = std::make_shared<exitWatch>();

    // WNOWAIT leaves the child a zombie, so its pid cannot be reused while it may still
    // be signalled below.
    waiter = std::jthread([watch, pid] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        std::scoped_lock lock(watch->mutex);
        watch->exited = true;
        watch->changed.notify_all();
    });
    auto onCancel = ctx->onDone([watch] {
        std::scoped_lock lock(watch->mutex);
        watch->changed.notify_all();
    });

    bool stopped = false;
    {
        std::unique_lock lock(watch->mutex);
        watch->changed.wait(lock, [&] { return watch->exited || ctx->done(); });
        if (!watch->exited) {
            stopped = true;
            ::kill(pid, SIGTERM);
            if (!watch->changed.wait_for(lock, child.grace, [&] { return watch->exited; })) ::kill(pid, SIGKILL);
            watch->changed.wait(lock, [&] { return watch->exited; });
        }
    }
    onCancel.release();
    waiter.join();
    const int status = process.reap();

    if (stopped) return std::unexpected(support::wrap(ctx->err().value_or(support::canceled()), child.program + " was stopped"));
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return std::unexpected(support::error(std::make_shared<childKilled>(child.program, WTERMSIG(status))));
    return support::failure(child.program + " ended with status " + std::to_string(status));
}

}  // namespace brevanta::platform
