#include "live/reads/live_directory.hpp"

#include <optional>
#include <thread>

namespace brevanta::live {

support::status parallelReads(const std::vector<std::function<support::status()>>& reads) {
    std::vector<std::optional<support::error>> failures(reads.size());
    {
        std::vector<std::jthread> running;
        running.reserve(reads.size());
        for (std::size_t i = 0; i < reads.size(); ++i) {
            running.emplace_back([&reads, &failures, i] {
                if (auto done = reads[i](); !done) failures[i] = done.error();
            });
        }
    }
    for (const auto& failure : failures) {
        if (failure) return std::unexpected(*failure);
    }
    return {};
}

}  // namespace brevanta::live
