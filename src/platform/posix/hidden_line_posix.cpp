#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/core_dumps.hpp"
#include "platform/terminal.hpp"

namespace brevanta::platform {
namespace {

// What a signal handler needs to give the terminal back while a prompt has echo off:
// the only prompt of the process, reachable from a handler only through a global.
struct promptModes {
    std::atomic<int> fd{-1};
    termios saved{};
    termios hidden{};
};
promptModes activePrompt;

// SIGTERM, SIGHUP and Ctrl+\ (SIGQUIT) end the program with echo back on; Ctrl+Z
// (SIGTSTP) stops it with echo on and hides the typing again when it continues.
extern "C" void restoreEchoAndDeliver(int sig) {
    const int savedErrno = errno;
    const int fd = activePrompt.fd.load();
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &activePrompt.saved);
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    // Only a stop comes back here, once the program continues.
    ::signal(sig, restoreEchoAndDeliver);
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &activePrompt.hidden);
    errno = savedErrno;
}

constexpr std::array promptSignals{SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Echo off for as long as it lives; the saved modes come back on every way out,
// a terminating or stopping signal included.
class echoOff {
public:
    explicit echoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios hidden = saved_;
        // The line break is echoed by the caller, whatever happens.
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        activePrompt.saved = saved_;
        activePrompt.hidden = hidden;
        activePrompt.fd.store(fd_);
        struct sigaction action {};
        action.sa_handler = restoreEchoAndDeliver;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < promptSignals.size(); ++i) ::sigaction(promptSignals[i], &action, &previous_[i]);
        installed_ = true;
        // TCSANOW: a key typed right after the prompt appeared must not be dropped.
        active_ = ::tcsetattr(fd_, TCSANOW, &hidden) == 0;
    }
    ~echoOff() {
        if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
        if (!installed_) return;
        for (std::size_t i = 0; i < promptSignals.size(); ++i) ::sigaction(promptSignals[i], &previous_[i], nullptr);
        activePrompt.fd.store(-1);
    }
    echoOff(const echoOff&) = delete;
    echoOff& operator=(const echoOff&) = delete;

    bool active() const noexcept { return active_; }

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
    bool installed_ = false;
    std::array<struct sigaction, promptSignals.size()> previous_{};
};

// A pipe that the context's end writes to, so that poll() wakes up for it. Shared with
// the context's callback, which may still be running on another thread after the
// read is over: the pipe stays open until that callback is done with it.
class wakePipe {
public:
    wakePipe() { ok_ = ::pipe2(fds_.data(), O_CLOEXEC | O_NONBLOCK) == 0; }
    ~wakePipe() {
        if (!ok_) return;
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    wakePipe(const wakePipe&) = delete;
    wakePipe& operator=(const wakePipe&) = delete;

    bool ok() const noexcept { return ok_; }
    int reader() const noexcept { return fds_[0]; }
    void wake() const noexcept {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(fds_[1], &byte, 1);
    }

private:
    std::array<int, 2> fds_{-1, -1};
    bool ok_ = false;
};

std::unexpected<support::error> readFailure(const char* what) {
    return support::failure(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

support::result<support::secret> readHiddenLine(support::nativeHandle handle, const support::contextRef& ctx) {
    // Ends after the line has left this function: the caller keeps its own guard for as
    // long as it holds the line.
    const noCoreDumps guard;
    const int fd = static_cast<int>(handle);
    const echoOff hidden(fd);
    if (!hidden.active()) return readFailure("not an interactive terminal");

    const auto wake = std::make_shared<wakePipe>();
    if (!wake->ok()) return readFailure("could not watch for interrupts");
    const support::callbackRegistration stop = ctx->onDone([wake] { wake->wake(); });

    // Each byte is read straight into the line, which is reserved once and never moves;
    // bytes past the limit go to a place of their own.
    support::secret line;
    line.reserve(hiddenLineLimit + 1);
    support::secret overflow;
    overflow.resize(1);
    bool any = false;
    for (;;) {
        std::array<pollfd, 2> waits{pollfd{fd, POLLIN, 0}, pollfd{wake->reader(), POLLIN, 0}};
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return readFailure("read failed");
        }
        if (waits[1].revents != 0) return std::unexpected(ctx->err().value_or(support::canceled()));
        if (waits[0].revents == 0) continue;
        // One byte at a time: nothing after the line is taken from the terminal.
        const bool room = line.size() <= hiddenLineLimit;
        if (room) line.push_back('\0');
        char& slot = room ? line.data()[line.size() - 1] : *overflow.data();
        const ssize_t got = ::read(fd, &slot, 1);
        const bool lineEnd = got == 1 && slot == '\n';
        // Cutting the line short only zeroes bytes: errno stays as read() left it.
        if (room && (got != 1 || lineEnd)) line.resize(line.size() - 1);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return readFailure("read failed");
        }
        if (got == 0) break;  // end of input
        any = true;
        if (lineEnd) break;
    }
    if (!any) return support::failure("end of input");
    return line;
}

}  // namespace brevanta::platform
