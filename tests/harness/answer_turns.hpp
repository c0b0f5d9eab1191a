// The order in which a test server's answers go out, chosen by the test: concurrent
// reads then end in a known order without any test waiting on the clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "harness/test_server.hpp"

namespace brevanta::testing {

class answerTurns {
public:
    // An answer that waits until the answers of turns 0 to `index` - 1 have been made.
    // The wait is bounded so that a test with a missing turn fails rather than hangs.
    answerFunction turn(std::size_t index, answerFunction answer) {
        return [this, index, answer = std::move(answer)](const recordedRequest& request) {
            {
                std::unique_lock lock(mutex_);
                if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return made_ == index; })) skipped_ = true;
            }
            auto response = answer(request);
            {
                std::scoped_lock lock(mutex_);
                ++made_;
            }
            changed_.notify_all();
            return response;
        };
    }
    answerFunction turn(std::size_t index, sandbox::serverResponse response) {
        return turn(index, [response = std::move(response)](const recordedRequest&) { return response; });
    }

    // Whether every answer went out in its turn.
    bool kept() const {
        std::scoped_lock lock(mutex_);
        return !skipped_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t made_ = 0;
    bool skipped_ = false;
};

}  // namespace brevanta::testing
