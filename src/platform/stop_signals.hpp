// The requests to stop a long-running service: Ctrl+C (SIGINT) and SIGTERM, received
// by one waiting thread instead of a handler, so that stopping runs ordinary code.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/error.hpp"

namespace brevanta::platform {

class stopSignals {
public:
    // Holds both signals back in the calling thread; threads it starts afterwards
    // inherit that, so the signals wait for wait(). Create it before any thread.
    static support::result<stopSignals> block();

    stopSignals(stopSignals&&) noexcept;
    stopSignals& operator=(stopSignals&&) noexcept;
    stopSignals(const stopSignals&) = delete;
    stopSignals& operator=(const stopSignals&) = delete;
    // Gives the calling thread its earlier signal mask back.
    ~stopSignals();

    // The name of the signal that arrived ("SIGINT", "SIGTERM"), or nothing when
    // `timeout` passed first. Call it on the thread that blocked the signals.
    std::optional<std::string> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    struct state;

private:
    explicit stopSignals(std::unique_ptr<state> s);
    std::unique_ptr<state> state_;
};

}  // namespace brevanta::platform
