// The hand-over between a browser task's worker and the console's loop: room for one
// message, so a worker that emits faster than the loop applies waits for it; every wait
// also ends when the task's context does.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "support/context.hpp"

namespace brevanta::live {

template <class T>
class taskQueue {
public:
    // Waits for the slot to be free; false when the context ended first or the queue was
    // closed (the message is then dropped).
    bool offer(T message, support::context& ctx) {
        auto wake = ctx.onDone([this] { notify(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !slot_ || closed_ || ctx.done(); });
        if (closed_ || ctx.done()) return false;
        slot_.emplace(std::move(message));
        changed_.notify_all();
        return true;
    }

    // Waits for a message; nothing when the context ended first or the queue was closed
    // empty. When both a message and the end are there, either may win.
    std::optional<T> take(support::context& ctx) {
        auto wake = ctx.onDone([this] { notify(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slot_ || closed_ || ctx.done(); });
        if (!slot_) return std::nullopt;
        std::optional<T> taken = std::exchange(slot_, std::nullopt);
        changed_.notify_all();
        return taken;
    }

    // No message is taken in after this; one already waiting can still be taken, unless
    // `discard`, for a message nobody will apply.
    void close(bool discard) {
        std::lock_guard lock(mutex_);
        closed_ = true;
        if (discard) slot_.reset();
        changed_.notify_all();
    }

private:
    void notify() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> slot_;
    bool closed_ = false;
};

}  // namespace brevanta::live
