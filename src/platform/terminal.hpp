// Console facts about a stream's handle: whether it is an interactive console and
// how many columns it has.
#pragma once

#include <optional>

#include "support/stream.hpp"

namespace brevanta::platform {

// True when the handle is an interactive console (a terminal).
bool isConsole(support::nativeHandle handle) noexcept;
// The console's column count, when the query succeeds with a count above 0.
std::optional<int> consoleColumns(support::nativeHandle handle) noexcept;

}  // namespace brevanta::platform
