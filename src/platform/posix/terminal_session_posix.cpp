/*
 * Runs a full-screen terminal session in which signals arrive as bytes in a pipe. open() saves the
 * terminal modes, claims the global pipe writer, installs the handlers and enters the screen;
 * wait() polls the pipe and the input and turns what it finds into events. The handlers only write
 * a byte, so mode changes and stops happen in ordinary code on the thread that calls wait().
 * Handing the terminal over and taking it back goes through leave() and enter(), which keep
 * entered_ up to date for the destructor.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/terminal_session.hpp"

namespace brevanta::platform {
namespace {

// Alternate screen (which also saves the cursor), hidden cursor, bracketed paste.
constexpr std::string_view enterScreen = "\x1b[?1049h\x1b[?25l\x1b[?2004h";
// Resets colours and text attributes first, then undoes enterScreen in reverse order.
constexpr std::string_view leaveScreen = "\x1b[0m\x1b[?2004l\x1b[?25h\x1b[?1049l";

constexpr terminalSize fallbackSize{80, 24};

// Signal handlers reach the session only through a global: the write end of the
// active session's self-pipe, -1 while there is none.
std::atomic<int> sessionPipeWriter{-1};

constexpr char resizedByte = 'W';
constexpr char terminateByte = 'T';
constexpr char hangUpByte = 'H';
constexpr char continuedByte = 'C';
constexpr char suspendByte = 'Z';
constexpr char wakeByte = 'w';

struct watchedSignal {
    int number;
    char byte;
};
// SIGTSTP must stay last, because suspendIndex is taken from the end. previous_ and installed_ use
// the same indices as this table.
constexpr std::array watchedSignals{
    watchedSignal{SIGWINCH, resizedByte},  watchedSignal{SIGTERM, terminateByte}, watchedSignal{SIGHUP, hangUpByte},
    watchedSignal{SIGCONT, continuedByte}, watchedSignal{SIGTSTP, suspendByte},
};

// Runs inside whatever code the signal interrupted, so it does no more than load an atomic and
// call write(), which POSIX allows in a handler. errno is put back because the interrupted code
// may be about to read it.
extern "C" void forwardSignal(int number) {
    const int savedErrno = errno;
    const int fd = sessionPipeWriter.load();
    if (fd >= 0) {
        for (const auto& watched : watchedSignals) {
            if (watched.number == number) {
                [[maybe_unused]] const ssize_t ignored = ::write(fd, &watched.byte, 1);
            }
        }
    }
    errno = savedErrno;
}

// Reads errno, so it must be called before anything else that could change it.
std::string systemMessage(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Turns off echo, line editing, signal keys and output translation: Ctrl+C comes in as byte 3
// instead of raising SIGINT, and a newline sent out no longer brings a carriage return with it.
// VMIN 1 with VTIME 0 makes a read return as soon as one byte is there.
termios rawModes(const termios& original) {
    termios raw = original;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

class posixSession final : public terminalSession {
public:
    posixSession(int input, int output) : input_(input), output_(output) {}

    posixSession(const posixSession&) = delete;
    posixSession& operator=(const posixSession&) = delete;

    ~posixSession() override {
        // The terminal first: a stop signal arriving after the handlers are gone ends
        // the process at once, and it must find the terminal as it was.
        if (entered_) leave();
        // The handlers go before the pipe is closed, so that a later signal doesn't write to a
        // closed or reused descriptor number.
        releaseSignals();
        if (pipeWriter_ >= 0) ::close(pipeWriter_);
        if (pipeReader_ >= 0) ::close(pipeReader_);
    }

    // The order matters: the modes are saved before anything changes them, and the pipe is
    // published before the first handler that writes to it is installed.
    support::status open() {
        if (::isatty(input_) != 1) return support::failure("the input is not a terminal");
        if (::tcgetattr(input_, &original_) != 0) return support::failure(systemMessage("could not read the terminal modes"));

        int fds[2];
        // Non-blocking at both ends: drainPipe() reads until EAGAIN, and a handler must not hang
        // on a full pipe.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return support::failure(systemMessage("could not open the terminal session"));
        pipeReader_ = fds[0];
        pipeWriter_ = fds[1];

        int expected = -1;
        // Swaps -1 for this pipe in one step, so only one of two sessions opened at once gets
        // through. The other leaves ownsSignals_ false and so doesn't clear the active session's
        // pipe when it is destroyed.
        if (!sessionPipeWriter.compare_exchange_strong(expected, pipeWriter_)) {
            return support::failure("could not open the terminal session: another one is open");
        }
        ownsSignals_ = true;
        for (std::size_t i = 0; i < watchedSignals.size(); ++i) {
            // A shell without job control starts its programs with stops ignored; they
            // stay ignored.
            if (watchedSignals[i].number == SIGTSTP) {
                struct sigaction now {};
                if (::sigaction(SIGTSTP, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
            }
            struct sigaction action {};
            action.sa_handler = forwardSignal;
            sigemptyset(&action.sa_mask);
            // Lets interrupted reads and writes elsewhere in the process restart. poll() is not
            // restarted even so, which is why wait() handles EINTR.
            action.sa_flags = SA_RESTART;
            if (::sigaction(watchedSignals[i].number, &action, &previous_[i]) != 0) {
                return support::failure(systemMessage("could not watch the terminal's signals"));
            }
            // Marked only after success, since releaseSignals() puts back just the handlers marked
            // here.
            installed_[i] = true;
        }
        return enter();
    }

    terminalSize size() const override {
        winsize size{};
        // The output comes first, as the screen is drawn there; a zero width or height counts as
        // no answer and moves on to the input.
        for (const int fd : {output_, input_}) {
            if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
                return {static_cast<int>(size.ws_col), static_cast<int>(size.ws_row)};
            }
        }
        return fallbackSize;
    }

    support::result<terminalEvents> wait(std::optional<std::chrono::milliseconds> timeout) override {
        terminalEvents events;
        std::array<pollfd, 2> fds{pollfd{pipeReader_, POLLIN, 0}, pollfd{input_, POLLIN, 0}};
        // A suspended session leaves the input to the child that owns the terminal.
        const nfds_t count = entered_ ? 2 : 1;
        // A negative time-out becomes 0, which makes poll() return at once; no time-out becomes
        // -1, which waits without limit.
        const int waitMs = timeout ? static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout->count(), 0)) : -1;
        const int ready = ::poll(fds.data(), count, waitMs);
        if (ready < 0) {
            if (errno == EINTR) return events;  // a signal: its byte is in the pipe for the next wait
            return support::failure(systemMessage("could not wait for the terminal"));
        }
        // The pipe goes before the input, so that a stop or continue has set the modes again by
        // the time the input is read.
        if ((fds[0].revents & POLLIN) != 0) {
            if (auto drained = drainPipe(events); !drained) return std::unexpected(drained.error());
        }
        // Any flag counts, not just POLLIN, so that a hang-up also reaches readInput().
        if (count == 2 && fds[1].revents != 0) {
            if (auto read = readInput(events); !read) return std::unexpected(read.error());
        }
        return events;
    }

    // Touches only the pipe writer, which doesn't change after open(). The byte stays in the pipe
    // until it is read, so a call made before wait() still ends that wait.
    void wake() noexcept override { [[maybe_unused]] const ssize_t ignored = ::write(pipeWriter_, &wakeByte, 1); }

    support::status write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t written = ::write(output_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                // The descriptor may be non-blocking; waiting for room keeps this loop from
                // spinning.
                if (errno == EAGAIN) {
                    pollfd fd{output_, POLLOUT, 0};
                    ::poll(&fd, 1, -1);
                    continue;
                }
                return support::failure(systemMessage("could not write to the terminal"));
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

    support::status suspend() override {
        if (!entered_) return {};
        return leave();
    }

    support::status resume() override {
        if (entered_) return {};
        return enter();
    }

    support::status stopProcess() override {
        // SIGTSTP was being ignored when the session opened, so the process goes on without
        // stopping.
        if (!installed_[suspendIndex]) return {};
        const bool wasEntered = entered_;
        if (wasEntered) {
            // If the terminal can't be given back, the process isn't stopped.
            if (auto left = leave(); !left) return left;
        }
        stopWithDefaultAction();
        // Continued, or never stopped (an orphaned process group ignores the stop).
        if (wasEntered) return enter();
        return {};
    }

private:
    static constexpr std::size_t suspendIndex = watchedSignals.size() - 1;
    static_assert(watchedSignals[suspendIndex].number == SIGTSTP);

    // Stops the process the way SIGTSTP does by default, so that the shell sees an
    // ordinary stop, and returns once it continues. The signal is held back while its
    // handler is swapped, so that a stop from outside meanwhile merges with this one.
    void stopWithDefaultAction() {
        // raise() only leaves the signal pending while it is blocked; unblocking it with the
        // default action in place is what stops the process. It is blocked again before the
        // handler returns, and the caller's mask comes back last.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        sigset_t before;
        ::pthread_sigmask(SIG_BLOCK, &stop, &before);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        struct sigaction ours {};
        ::sigaction(SIGTSTP, &byDefault, &ours);
        ::raise(SIGTSTP);
        // The pending stop is delivered here, before the call returns.
        ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        ::sigaction(SIGTSTP, &ours, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    support::status enter() {
        // Built from the saved modes, not the current ones, so entering again after a stop gives
        // the same result.
        const termios raw = rawModes(original_);
        if (::tcsetattr(input_, TCSADRAIN, &raw) != 0) return support::failure(systemMessage("could not set the terminal modes"));
        // Set before the write: the modes are already raw, so even if the write fails the
        // destructor must still call leave().
        entered_ = true;
        return write(enterScreen);
    }

    support::status leave() {
        entered_ = false;
        const auto written = write(leaveScreen);
        // Done even when the write failed, whose error is returned afterwards. TCSADRAIN lets the
        // output already written go out before the modes change.
        if (::tcsetattr(input_, TCSADRAIN, &original_) != 0) {
            return support::failure(systemMessage("could not restore the terminal modes"));
        }
        return written;
    }

    // Empties the pipe, so one wait can report several signals. Repeats merge into one flag, and
    // between terminate and hang-up the later byte wins.
    support::status drainPipe(terminalEvents& events) {
        std::array<char, 64> bytes{};
        for (;;) {
            const ssize_t got = ::read(pipeReader_, bytes.data(), bytes.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) return {};
                return support::failure(systemMessage("could not read the terminal's signals"));
            }
            if (got == 0) return {};
            for (ssize_t i = 0; i < got; ++i) {
                switch (bytes[static_cast<std::size_t>(i)]) {
                    case resizedByte: events.resized = true; break;
                    case terminateByte: events.stop = stopSignal::terminate; break;
                    case hangUpByte: events.stop = stopSignal::hangUp; break;
                    case wakeByte: events.woken = true; break;
                    case suspendByte:
                        // The process stops inside this call. Once it continues, the byte from
                        // SIGCONT leads to the case below, which sets the modes again.
                        if (auto stopped = stopProcess(); !stopped) return stopped;
                        events.resized = true;
                        break;
                    case continuedByte:
                        // Back from a stop: whoever ran meanwhile may have changed the
                        // modes and the screen, so both are set again and redrawn.
                        if (entered_) {
                            // A suspended session is skipped, since a child owns the terminal
                            // then.
                            if (auto entered = enter(); !entered) return entered;
                        }
                        events.resized = true;
                        break;
                    default: break;
                }
            }
        }
    }

    // Reads once per wait: with VMIN 1 a second read could block until the next key. Input beyond
    // 4096 bytes is left for the next wait().
    support::status readInput(terminalEvents& events) {
        std::array<char, 4096> bytes{};
        for (;;) {
            const ssize_t got = ::read(input_, bytes.data(), bytes.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) return {};
                // A terminal that has gone away can answer with EIO, so this counts as end of
                // input, not as a failure.
                if (errno == EIO) {
                    events.inputClosed = true;
                    return {};
                }
                return support::failure(systemMessage("could not read the terminal"));
            }
            if (got == 0) {
                events.inputClosed = true;
                return {};
            }
            events.input.append(bytes.data(), static_cast<std::size_t>(got));
            return {};
        }
    }

    // Flags are cleared along the way, so a second call changes nothing.
    void releaseSignals() {
        for (std::size_t i = 0; i < watchedSignals.size(); ++i) {
            if (installed_[i]) ::sigaction(watchedSignals[i].number, &previous_[i], nullptr);
            installed_[i] = false;
        }
        if (ownsSignals_) sessionPipeWriter.store(-1);
        ownsSignals_ = false;
    }

    // Both descriptors belong to the caller and are not closed here.
    int input_;
    int output_;
    termios original_{};
    // True while the raw modes are set; it also decides whether wait() watches the input.
    bool entered_ = false;
    int pipeReader_ = -1;
    int pipeWriter_ = -1;
    bool ownsSignals_ = false;
    std::array<struct sigaction, watchedSignals.size()> previous_{};
    std::array<bool, watchedSignals.size()> installed_{};
};

}  // namespace

// If open() fails, the session is destroyed on the way out, which undoes whatever part had been
// done.
support::result<std::unique_ptr<terminalSession>> openTerminalSession(support::nativeHandle input, support::nativeHandle output) {
    auto session = std::make_unique<posixSession>(static_cast<int>(input), static_cast<int>(output));
    if (auto opened = session->open(); !opened) return std::unexpected(opened.error());
    return session;
}

std::string stopRequested::message() const { return which_ == stopSignal::terminate ? "terminated" : "the terminal hung up"; }

support::error stopRequestedError(stopSignal which) { return support::error(std::make_shared<stopRequested>(which)); }

void raiseStopSignal(stopSignal which) {
    // A handled, ignored or blocked signal would not end the process, so the default action and
    // the unblocking both come before raise(). The _exit() is reached only if the process outlives
    // that, and gives the matching status: 128 + 15 = 143 for SIGTERM.
    const int number = which == stopSignal::terminate ? SIGTERM : SIGHUP;
    ::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    ::_exit(128 + number);
}

}  // namespace brevanta::platform
