/*
 * Turns SIGINT into the cancellation of a context. The handler only writes a byte to a pipe; a
 * watcher thread reads it and cancels the scope, work that a signal handler could not safely do
 * itself. install() claims the global writer slot before it sets the handler, and the state's
 * destructor undoes both and ends the thread.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/interrupt.hpp"

namespace brevanta::platform {
namespace {

// The signal handler can only reach the watcher through a global: the write end of
// the self-pipe, -1 while no registration exists.
std::atomic<int> signalPipeWriter{-1};

extern "C" void forwardInterrupt(int) {
    const int savedErrno = errno;
    const int fd = signalPipeWriter.load();
    if (fd >= 0) {
        const char byte = 1;
        // The write end is non-blocking: when the pipe is full the byte is dropped, but those
        // already queued still wake the watcher.
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

struct interruptRegistration::state {
    int readFd = -1;
    int writeFd = -1;
    struct sigaction previous {};
    support::cancelScope scope{support::withCancel(support::backgroundContext())};
    std::jthread watcher;
    bool installed = false;

    ~state() {
        releaseSignal();
        // Closing the writer makes the watcher's read() return 0; joining first would wait
        // forever. The reader closes last, once no thread uses it.
        if (writeFd >= 0) ::close(writeFd);
        if (watcher.joinable()) watcher.join();
        if (readFd >= 0) ::close(readFd);
    }

    void releaseSignal() {
        // Runs once: a repeat, as when the destructor follows release(), could overwrite the
        // handler of a newer registration.
        if (!installed) return;
        ::sigaction(SIGINT, &previous, nullptr);
        signalPipeWriter.store(-1);
        installed = false;
    }
};

support::result<interruptRegistration> interruptRegistration::install() {
    auto s = std::make_unique<state>();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return support::failure(std::string("could not watch for interrupts: ") + std::strerror(errno));
    s->readFd = fds[0];
    s->writeFd = fds[1];
    ::fcntl(s->writeFd, F_SETFL, ::fcntl(s->writeFd, F_GETFL) | O_NONBLOCK);

    int expected = -1;
    if (!signalPipeWriter.compare_exchange_strong(expected, s->writeFd)) {
        return support::failure("could not watch for interrupts: a registration already exists");
    }
    struct sigaction action {};
    action.sa_handler = forwardInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &s->previous) != 0) {
        // `installed` is still false, so the destructor would leave the slot taken and later
        // installs would fail.
        signalPipeWriter.store(-1);
        return support::failure(std::string("could not watch for interrupts: ") + std::strerror(errno));
    }
    s->installed = true;

    s->watcher = std::jthread([readFd = s->readFd, cancel = s->scope.canceller()] {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(readFd, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;  // the write end closed: released
            cancel();              // later interrupts cancel nothing new: absorbed
        }
    });
    return interruptRegistration(std::move(s));
}

interruptRegistration::interruptRegistration(std::unique_ptr<state> s) : state_(std::move(s)) {}
interruptRegistration::interruptRegistration(interruptRegistration&&) noexcept = default;
interruptRegistration& interruptRegistration::operator=(interruptRegistration&&) noexcept = default;
interruptRegistration::~interruptRegistration() = default;

// Needs a registration that has not been moved from, as state_ is null afterwards.
const support::contextRef& interruptRegistration::ctx() const noexcept { return state_->scope.ctx(); }

void interruptRegistration::release() {
    if (state_) state_->releaseSignal();
}

}  // namespace brevanta::platform
