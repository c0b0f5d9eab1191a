/*
 * Receives SIGINT and SIGTERM as return values: block() adds them to the calling thread's mask,
 * wait() takes a pending one out, and the destructor puts the earlier mask back. A signal that
 * arrives between two waits stays pending, so the next wait() returns it at once.
 */
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/stop_signals.hpp"

namespace brevanta::platform {

struct stopSignals::state {
    sigset_t previous{};
    sigset_t waited{};
};

support::result<stopSignals> stopSignals::block() {
    auto s = std::make_unique<state>();
    sigemptyset(&s->waited);
    sigaddset(&s->waited, SIGINT);
    sigaddset(&s->waited, SIGTERM);
    if (const int failed = ::pthread_sigmask(SIG_BLOCK, &s->waited, &s->previous); failed != 0) {
        return support::failure(std::string("could not hold back the stop signals: ") + std::strerror(failed));
    }
    return stopSignals(std::move(s));
}

stopSignals::stopSignals(std::unique_ptr<state> s) : state_(std::move(s)) {}
stopSignals::stopSignals(stopSignals&&) noexcept = default;
stopSignals& stopSignals::operator=(stopSignals&&) noexcept = default;

stopSignals::~stopSignals() {
    // A moved-from object holds no state and must leave the mask alone.
    if (state_) ::pthread_sigmask(SIG_SETMASK, &state_->previous, nullptr);
}

std::optional<std::string> stopSignals::wait(std::optional<std::chrono::milliseconds> timeout) {
    using namespace std::chrono;
    // One fixed deadline, so that an interrupted wait doesn't start the time-out afresh.
    const auto deadline = timeout ? std::optional(steady_clock::now() + *timeout) : std::nullopt;
    for (;;) {
        int got = -1;
        if (deadline) {
            // A deadline already past gives a zero wait, which only checks for a pending signal.
            // With 2500 ms left, the wait is 2 s and 500000000 ns.
            const auto left = std::max(nanoseconds(0), *deadline - steady_clock::now());
            timespec wait{};
            wait.tv_sec = static_cast<time_t>(duration_cast<seconds>(left).count());
            wait.tv_nsec = static_cast<long>((left % seconds(1)).count());
            got = ::sigtimedwait(&state_->waited, nullptr, &wait);
        } else {
            got = ::sigwaitinfo(&state_->waited, nullptr);
        }
        if (got == SIGINT) return "SIGINT";
        if (got == SIGTERM) return "SIGTERM";
        if (got < 0 && errno == EAGAIN) return std::nullopt;
        // EINTR: another signal's handler ran; keep waiting.
    }
}

}  // namespace brevanta::platform
