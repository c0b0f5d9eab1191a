// The threads the browser's reads run on. The console's loop leaves a task it no longer
// wants to finish on its own; a read, though, holds connections and TLS state, so the
// end of the console closes the workers: it waits for the reads (cancelled by then) and
// starts no more, and none of them outlives the program's shared resources.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brevanta::live {

class taskWorkers {
public:
    taskWorkers() = default;
    taskWorkers(const taskWorkers&) = delete;
    taskWorkers& operator=(const taskWorkers&) = delete;
    ~taskWorkers() { close(); }

    // Runs `work` on a thread of its own; false, and nothing runs, once closed.
    bool start(std::function<void()> work);
    // Waits for every worker; no worker starts after this.
    void close();

private:
    struct worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };

    std::mutex mutex_;
    bool closed_ = false;
    std::vector<worker> workers_;
};

}  // namespace brevanta::live
