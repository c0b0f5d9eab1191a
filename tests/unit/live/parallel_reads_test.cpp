/*
 * Runs parallelReads on small callbacks that block on one another, so that the tests control or
 * detect how the reads overlap. A finishOrder shared by the reads of a case lets them end one by
 * one in a chosen order, and the result must still name the first failure by list position. Waits
 * are bounded at 20 seconds, so reads that don't overlap show up as failed expectations and not as
 * a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "live/reads/live_directory.hpp"

namespace brevanta::live {
namespace {

// Lets reads finish in an order the test chooses: read i ends only after the reads
// before it in `order` have ended.
class finishOrder {
public:
    explicit finishOrder(std::vector<std::size_t> order) : order_(std::move(order)) {}

    // Blocks until the read's index is the next one in the order. On a timeout it only sets the
    // flag and returns, so the read still ends and the test can report through kept().
    void awaitTurn(std::size_t read) {
        std::unique_lock lock(mutex_);
        // Once the last read has ended, position_ equals the size of order_, so the bound is
        // tested before the element is read.
        if (!changed_.wait_for(lock, std::chrono::seconds(20),
                               [&] { return position_ < order_.size() && order_[position_] == read; })) {
            outOfTurn_ = true;
        }
    }
    void finished(std::size_t read) {
        {
            std::scoped_lock lock(mutex_);
            ended_.push_back(read);
            ++position_;
        }
        // Every waiting read waits for a different index, so waking just one could wake the wrong
        // one and leave the next in turn asleep.
        changed_.notify_all();
    }
    std::vector<std::size_t> ended() const {
        std::scoped_lock lock(mutex_);
        return ended_;
    }
    bool kept() const {
        std::scoped_lock lock(mutex_);
        return !outOfTurn_;
    }

private:
    std::vector<std::size_t> order_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t position_ = 0;
    std::vector<std::size_t> ended_;
    bool outOfTurn_ = false;
};

// With fails {false, true, true} and order {2, 1, 0}, read 2 fails first in time, yet "read 1" is
// reported because it comes first in the list.
TEST(ParallelReads, FirstFailureInListOrderWhateverTheOrderInTime) {
    const struct {
        std::string name;
        std::vector<bool> fails;
        std::vector<std::size_t> order;
        std::optional<std::string> reported;
    } cases[] = {
        {"all succeed", {false, false, false}, {2, 0, 1}, std::nullopt},
        {"the last fails first", {false, true, true}, {2, 1, 0}, "read 1"},
        {"the first fails last", {true, false, true}, {2, 1, 0}, "read 0"},
        {"the first fails first", {true, true, false}, {0, 1, 2}, "read 0"},
        {"only the last fails", {false, false, true}, {0, 1, 2}, "read 2"},
        {"one read failing", {true}, {0}, "read 0"},
    };
    for (const auto& c : cases) {
        finishOrder turns(c.order);
        std::vector<std::function<support::status()>> reads;
        for (std::size_t i = 0; i < c.fails.size(); ++i) {
            // The index is captured by value because it changes with the loop; turns and c outlive
            // the call that runs the reads.
            reads.emplace_back([&turns, &c, i]() -> support::status {
                turns.awaitTurn(i);
                turns.finished(i);
                if (c.fails[i]) return support::failure("read " + std::to_string(i));
                return {};
            });
        }
        const auto done = parallelReads(reads);
        EXPECT_TRUE(turns.kept()) << c.name;
        // A failure cancels nothing: every read ran to its end, in the chosen order.
        EXPECT_EQ(turns.ended(), c.order) << c.name;
        EXPECT_EQ(done.has_value(), !c.reported) << c.name;
        if (!done && c.reported) {
            EXPECT_EQ(done.error().message(), *c.reported) << c.name;
        }
    }
}

TEST(ParallelReads, EveryReadRunsAtOnce) {
    // Each read waits until all have started: run one after another, they would time out.
    std::mutex mutex;
    std::condition_variable started;
    int running = 0;
    std::atomic<int> timedOut = 0;
    const auto read = [&]() -> support::status {
        std::unique_lock lock(mutex);
        ++running;
        started.notify_all();
        // The count never goes down, so a read that wakes late still sees 3 even when the others
        // have already returned.
        if (!started.wait_for(lock, std::chrono::seconds(20), [&] { return running == 3; })) ++timedOut;
        return {};
    };
    EXPECT_TRUE(parallelReads({read, read, read}));
    EXPECT_EQ(timedOut, 0);
}

TEST(ParallelReads, NoReadsIsSuccess) { EXPECT_TRUE(parallelReads({})); }

}  // namespace
}  // namespace brevanta::live
