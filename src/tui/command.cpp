/*
 * Builds the command values a model returns, each wrapping one alternative of the command variant;
 * nothing runs until the loop visits it.
 */
#include "tui/command.hpp"

#include <algorithm>

namespace brevanta::tui {

command task(std::function<message()> fn) { return command(commands::task{std::move(fn)}); }

command batch(std::vector<command> members) {
    // Filtering comes first, so one real command beside two empty ones comes back as itself,
    // without a batch around it.
    std::erase_if(members, [](const command& c) { return !c; });
    if (members.empty()) return {};
    if (members.size() == 1) return std::move(members.front());
    return command(commands::batch{std::move(members)});
}

command timer(std::chrono::steady_clock::duration after, std::function<message()> fn) {
    return command(commands::timer{after, std::move(fn)});
}

command quit() { return command(commands::quit{}); }

command exec(platform::childSpec child, std::function<message(const support::result<int>&)> done) {
    return command(commands::exec{std::move(child), std::move(done)});
}

}  // namespace brevanta::tui
