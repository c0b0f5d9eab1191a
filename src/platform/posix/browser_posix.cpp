#include <signal.h>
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
#include "platform/posix/spawn_posix.hpp"

namespace brevanta::platform {
namespace {

#ifdef __APPLE__
constexpr const char* launcher = "open";
#else
// Honours BROWSER where no desktop environment is found.
constexpr const char* launcher = "xdg-open";
#endif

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

support::status openBrowser(const support::contextRef& ctx, std::string_view address,
                            std::span<const std::string_view> withheld) {
    if (address.find('\0') != std::string_view::npos) {
        return support::failure("could not open the browser: the address contains a NUL byte");
    }
    if (const auto ended = ctx->err()) return std::unexpected(support::wrap(*ended, fmt::format("{} was not started", launcher)));
    // Default signal handling in the launcher, and a process group of its own so that
    // an interrupt reaches only this program, which then ends the launcher itself.
    posix::spawnRequest request{
        .program = launcher, .args = {std::string(address)}, .nullStreams = true, .ownProcessGroup = true, .withheld = withheld};
    sigemptyset(&request.defaults);
    for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&request.defaults, sig);
    const auto spawned = posix::spawnChild(request);
    if (!spawned) return std::unexpected(spawned.error());
    const pid_t pid = *spawned;
    auto c = std::make_shared<child>();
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
