// Counts the tasks a loop left running on their detached threads, so that whoever
// cancelled them can wait a moment for them to end before the process does: a task
// cut off by the end of the process never releases what it holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace brevanta::tui {

class taskTally : public std::enable_shared_from_this<taskTally> {
public:
    // Held by a running task; the task counts until it is destroyed.
    class entry {
    public:
        explicit entry(std::shared_ptr<taskTally> tally);
        entry(entry&&) noexcept = default;
        entry& operator=(entry&&) noexcept = default;
        entry(const entry&) = delete;
        entry& operator=(const entry&) = delete;
        ~entry();

    private:
        std::shared_ptr<taskTally> tally_;
    };

    entry enter();
    std::size_t running() const;
    // True once no task runs; false when `limit` passed first.
    bool waitIdle(std::chrono::steady_clock::duration limit) const;

private:
    void leave();

    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    std::size_t running_ = 0;
};

}  // namespace brevanta::tui
