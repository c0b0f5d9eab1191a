/*
 * Asks the descriptor itself whether it is a terminal and how wide it is; a failed size query or
 * zero columns gives no value.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal.hpp"

namespace brevanta::platform {

bool isConsole(support::nativeHandle handle) noexcept { return ::isatty(static_cast<int>(handle)) == 1; }

std::optional<int> consoleColumns(support::nativeHandle handle) noexcept {
    winsize size{};
    if (::ioctl(static_cast<int>(handle), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return static_cast<int>(size.ws_col);
}

}  // namespace brevanta::platform
