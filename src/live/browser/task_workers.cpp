#include "live/browser/task_workers.hpp"

namespace brevanta::live {

bool taskWorkers::start(std::function<void()> work) {
    std::vector<worker> finished;
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    // Workers that ended are joined here, so that a long session does not gather them.
    std::erase_if(workers_, [&](worker& w) {
        if (!w.done->load()) return false;
        finished.push_back(std::move(w));
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({done, std::jthread([work = std::move(work), done] {
                            work();
                            done->store(true);
                        })});
    return true;
}

void taskWorkers::close() {
    std::vector<worker> running;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        running.swap(workers_);
    }
    // Joined outside the lock: the vector's end joins each thread.
}

}  // namespace brevanta::live
