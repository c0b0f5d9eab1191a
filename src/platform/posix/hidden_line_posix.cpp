#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/terminal.hpp"
#include "support/wipe.hpp"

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

// SIGTERM and SIGHUP end the program with echo back on; Ctrl+Z (SIGTSTP) stops it
// with echo on and hides the typing again when it continues.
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

constexpr std::array promptSignals{SIGTERM, SIGHUP, SIGTSTP};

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

// A pipe that the context's end writes to, so that poll() wakes up for it.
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
    int writer() const noexcept { return fds_[1]; }

private:
    std::array<int, 2> fds_{-1, -1};
    bool ok_ = false;
};

std::unexpected<support::error> readFailure(const char* what) {
    return support::failure(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

support::result<std::string> readHiddenLine(support::nativeHandle handle, const support::contextRef& ctx) {
    const int fd = static_cast<int>(handle);
    const echoOff hidden(fd);
    if (!hidden.active()) return readFailure("not an interactive terminal");

    wakePipe wake;
    if (!wake.ok()) return readFailure("could not watch for interrupts");
    const int writer = wake.writer();
    // Released before the pipe closes (declared after it).
    const support::callbackRegistration stop = ctx->onDone([writer] {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(writer, &byte, 1);
    });

    // Reserved once and never reallocated, so no copy of the line is left behind.
    std::string line;
    line.reserve(hiddenLineLimit + 1);
    bool any = false;
    for (;;) {
        std::array<pollfd, 2> waits{pollfd{fd, POLLIN, 0}, pollfd{wake.reader(), POLLIN, 0}};
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) continue;
            support::wipe(line);
            return readFailure("read failed");
        }
        if (waits[1].revents != 0) {
            support::wipe(line);
            return std::unexpected(ctx->err().value_or(support::canceled()));
        }
        if (waits[0].revents == 0) continue;
        // One byte at a time: nothing after the line is taken from the terminal.
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            support::wipe(line);
            return readFailure("read failed");
        }
        if (got == 0) break;  // end of input
        any = true;
        if (c == '\n') break;
        if (line.size() <= hiddenLineLimit) line.push_back(c);
        c = 0;
    }
    if (!any) return support::failure("end of input");
    return line;
}

}  // namespace brevanta::platform
