#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/browser.hpp"

extern char** environ;

namespace brevanta::platform {
namespace {

#ifdef __APPLE__
constexpr const char* launcher = "open";
#else
// Honours BROWSER where no desktop environment is found.
constexpr const char* launcher = "xdg-open";
#endif

class spawnActions {
public:
    spawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~spawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    spawnActions(const spawnActions&) = delete;
    spawnActions& operator=(const spawnActions&) = delete;
    bool ok() const noexcept { return ok_; }
    posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class spawnAttributes {
public:
    spawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
    ~spawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attributes_);
    }
    spawnAttributes(const spawnAttributes&) = delete;
    spawnAttributes& operator=(const spawnAttributes&) = delete;
    bool ok() const noexcept { return ok_; }
    posix_spawnattr_t* get() noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

// The launcher's output would garble the console, and it must not inherit our
// listening socket: a browser it starts could otherwise keep the port open.
bool prepareStreams(spawnActions& actions) {
    if (!actions.ok()) return false;
    auto* a = actions.get();
    if (::posix_spawn_file_actions_addopen(a, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0) return false;
    if (::posix_spawn_file_actions_addopen(a, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0) return false;
    if (::posix_spawn_file_actions_adddup2(a, STDOUT_FILENO, STDERR_FILENO) != 0) return false;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (::posix_spawn_file_actions_addclosefrom_np(a, STDERR_FILENO + 1) != 0) return false;
#endif
    return true;
}

// Default signal handling and an empty mask in the child; its own process group so
// that an interrupt reaches only this program, which then ends the launcher itself.
bool prepareAttributes(spawnAttributes& attributes) {
    if (!attributes.ok()) return false;
    auto* a = attributes.get();
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
#ifdef __APPLE__
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    return ::posix_spawnattr_setsigmask(a, &none) == 0 && ::posix_spawnattr_setsigdefault(a, &defaults) == 0 &&
           ::posix_spawnattr_setpgroup(a, 0) == 0 && ::posix_spawnattr_setflags(a, flags) == 0;
}

constexpr std::chrono::seconds launcherGrace{3};

// Keeps the context's callback from signalling a process id that was already reaped
// (and may have been reused).
struct child {
    std::mutex mutex;
    pid_t pid = -1;
    bool reaped = false;
    bool stopped = false;
};

}  // namespace

support::status openBrowser(const support::contextRef& ctx, std::string_view address) {
    if (address.find('\0') != std::string_view::npos) {
        return support::failure("could not open the browser: the address contains a NUL byte");
    }
    if (const auto ended = ctx->err()) return std::unexpected(support::wrap(*ended, fmt::format("{} was not started", launcher)));
    spawnActions actions;
    spawnAttributes attributes;
    if (!prepareStreams(actions) || !prepareAttributes(attributes)) {
        return support::failure(fmt::format("could not start {}: {}", launcher, std::strerror(errno)));
    }

    std::string program(launcher);
    std::string argument(address);
    char* argv[] = {program.data(), argument.data(), nullptr};
    auto c = std::make_shared<child>();
    pid_t pid = -1;
    if (const int rc = ::posix_spawnp(&pid, launcher, actions.get(), attributes.get(), argv, environ); rc != 0) {
        return support::failure(fmt::format("could not start {}: {}", launcher, std::strerror(rc)));
    }
    {
        std::scoped_lock lock(c->mutex);
        c->pid = pid;
    }

    const support::callbackRegistration stopOnEnd = ctx->onDone([c] {
        std::scoped_lock lock(c->mutex);
        if (c->reaped) return;
        c->stopped = true;
        ::kill(c->pid, SIGKILL);
    });

    // Wait without reaping, so the id stays ours until the callback can no longer use it.
    // A launcher that hands the address on returns at once; one still running after the
    // grace period is a browser started in the foreground (BROWSER=firefox, say), which
    // counts as opened: it is left running and reaped in the background.
    const auto giveUp = std::chrono::steady_clock::now() + launcherGrace;
    siginfo_t info{};
    int waitError = 0;
    for (;;) {
        info = siginfo_t{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
            if (errno == EINTR) continue;
            waitError = errno;
            break;
        }
        if (info.si_pid == pid) break;
        if (std::chrono::steady_clock::now() >= giveUp && !ctx->done()) {
            std::scoped_lock lock(c->mutex);
            if (!c->stopped) {
                c->reaped = true;  // from here on the callback leaves it alone
                std::thread([pid] {
                    int ignored = 0;
                    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
                    }
                }).detach();
                return {};
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    int status = 0;
    bool stopped = false;
    {
        std::scoped_lock lock(c->mutex);
        c->reaped = true;
        stopped = c->stopped;
        pid_t reaped = -1;
        do {
            reaped = ::waitpid(pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        if (reaped < 0 && waitError == 0) {
            return support::failure(fmt::format("could not wait for {}: {}", launcher, std::strerror(errno)));
        }
    }
    if (waitError != 0) return support::failure(fmt::format("could not wait for {}: {}", launcher, std::strerror(waitError)));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (stopped) {
        return std::unexpected(support::wrap(ctx->err().value_or(support::canceled()), fmt::format("{} was stopped", launcher)));
    }
    if (WIFEXITED(status)) return support::failure(fmt::format("{} exited with status {}", launcher, WEXITSTATUS(status)));
    if (WIFSIGNALED(status)) return support::failure(fmt::format("{} ended by signal {}", launcher, WTERMSIG(status)));
    return support::failure(fmt::format("{} did not finish", launcher));
}

}  // namespace brevanta::platform
