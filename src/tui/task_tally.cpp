/*
 * Keeps a mutex-guarded count that enter raises and the destruction of the returned entry lowers,
 * waking the waiters when it reaches zero.
 */
#include "tui/task_tally.hpp"

#include <utility>

namespace brevanta::tui {

taskTally::entry::entry(std::shared_ptr<taskTally> tally) : tally_(std::move(tally)) {}

// Moving an entry leaves its pointer null, so a moved-from entry lowers nothing when destroyed.
taskTally::entry::~entry() {
    if (tally_) tally_->leave();
}

taskTally::entry taskTally::enter() {
    {
        std::scoped_lock lock(mutex_);
        ++running_;
    }
    return entry(shared_from_this());
}

void taskTally::leave() {
    std::scoped_lock lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
}

std::size_t taskTally::running() const {
    std::scoped_lock lock(mutex_);
    return running_;
}

bool taskTally::waitIdle(std::chrono::steady_clock::duration limit) const {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}

}  // namespace brevanta::tui
