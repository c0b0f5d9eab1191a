// The batch pool of a streamed array: helper threads that walk its stretches.
#include "support/json_batches.hpp"

#include <string_view>

#include "support/json_structural.hpp"
#include "support/json_tape.hpp"
#include "support/json_walker.hpp"

namespace brevanta::support::json::detail {

// Jobs wait in a queue under the mutex, and a few helper threads take them in order, walk each
// stretch into a tape of its own and deliver it with the job's index, since stretches may end out
// of order. Calling finish closes the queue and joins the helpers; only then are the token count
// and the failure flag settled.
void batchPool::submit(const batchJob& job) {
    {
        const std::scoped_lock lock(mutex_);
        jobs_.push_back(job);
    }
    if (helpers_.size() < threads) helpers_.emplace_back([this] { work(); });
    ready_.notify_one();
}

void batchPool::finish(bool all) {
    {
        const std::scoped_lock lock(mutex_);
        closed_ = true;
        if (!all) jobs_.clear();
    }
    ready_.notify_all();
    helpers_.clear();
}

void batchPool::work() {
    firstStage stage;
    for (;;) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty() || closed_; });
        // Empty here means closed, so jobs still queued at closing are indexed first.
        if (jobs_.empty()) return;
        const batchJob job = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        index(job, stage);
    }
}

void batchPool::index(const batchJob& job, firstStage& stage) {
    auto built = std::make_shared<tape>();
    built->source = source_;
    built->base = base_ + job.start;
    built->size = job.end - job.start;
    const walkResult walk = walkText(std::string_view(built->base, built->size), built.get(),
                                     walkSettings{.stage = &stage, .list = true, .offset = job.start});
    {
        const std::scoped_lock lock(mutex_);
        if (!walk.outcome) {
            failed_ = true;
            return;
        }
        tokenBytes_ += walk.tokenBytes;
    }
    // Delivered after the lock is released, so a slow consumer does not hold up the queue.
    stream_.deliver(job.index, tape::wrap(std::move(built)));
}

}  // namespace brevanta::support::json::detail
