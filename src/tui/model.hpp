// The model of a full-screen program: its state and the three functions the loop calls.
// Only the loop's thread calls them, one at a time.
#pragma once

#include <string>

#include "tui/command.hpp"
#include "tui/message.hpp"

namespace brevanta::tui {

class model {
public:
    virtual ~model() = default;
    // Once, before any message.
    virtual command Init() = 0;
    // For every message; the returned command runs outside the loop.
    virtual command Update(const message& msg) = 0;
    // The whole screen, lines separated by "\n"; after Init and after every Update.
    virtual std::string View() const = 0;
};

}  // namespace brevanta::tui
