// The pool that indexes the stretches of a streamed array side by side while the walk
// of the whole document goes on, and hands each to the stream's consumer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "support/json.hpp"

namespace brevanta::support::json::detail {

struct firstStage;

// A stretch of a streamed array's elements, for a pool thread to index. A stretch
// that isn't delivered is only checked, to find the fault in an element that the
// skim found wrong as a walk of it would name it.
struct batchJob {
    std::size_t index;
    std::uint32_t start;
    std::uint32_t end;
    bool deliver = true;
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

    // Once finished: bytes inside tokens, and the first fault by position.
    std::size_t tokenBytes() const noexcept { return tokenBytes_; }
    const std::optional<std::pair<std::size_t, error>>& fault() const noexcept { return fault_; }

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
    std::optional<std::pair<std::size_t, error>> fault_;
    std::vector<std::jthread> helpers_;  // last: they end before what they use goes
};

}  // namespace brevanta::support::json::detail
