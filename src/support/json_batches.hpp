// The pool that indexes the stretches of a streamed array side by side while the walk
// of the whole document goes on, and hands each to the stream's consumer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace brevanta::support::json::detail {

struct firstStage;

// A stretch of a streamed array's elements, for a pool thread to index.
struct batchJob {
    std::size_t index;
    std::uint32_t start;
    std::uint32_t end;
};

// Indexes the stretches of a streamed array side by side as the walk hands them out,
// and gives each to the stream's consumer.
class batchPool {
public:
    static constexpr std::size_t threads = 3;

    batchPool(const elementStream& stream, std::shared_ptr<const paddedText> source, const char* base)
        : stream_(stream), source_(std::move(source)), base_(base) {}
    batchPool(const batchPool&) = delete;
    batchPool& operator=(const batchPool&) = delete;
    ~batchPool() { finish(false); }

    // On the walk's thread.
    void submit(const batchJob& job);
    // Waits for the helpers, after they index what was handed out, or only what they
    // have started.
    void finish(bool all);

    // Once finished: bytes inside tokens, and whether a stretch was not valid JSON.
    std::size_t tokenBytes() const noexcept { return tokenBytes_; }
    bool failed() const noexcept { return failed_; }

private:
    void work();
    void index(const batchJob& job, firstStage& stage);

    const elementStream& stream_;
    const std::shared_ptr<const paddedText> source_;
    const char* const base_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<batchJob> jobs_;
    bool closed_ = false;
    std::size_t tokenBytes_ = 0;
    bool failed_ = false;
    std::vector<std::jthread> helpers_;  // last: they end before what they use goes
};

}  // namespace brevanta::support::json::detail
