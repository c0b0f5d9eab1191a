// Opens an address in the user's default browser through the system's launcher
// (xdg-open on Linux, open on macOS, rundll32 url.dll on Windows).
#pragma once

#include <span>
#include <string_view>

#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::platform {

// Runs the launcher with the address as one argument (no shell), its standard
// streams on the null device, and waits for it to exit; the context's end stops
// the launcher. Fails when it cannot start, is stopped, or exits unsuccessfully.
// A launcher still running after a few seconds is a browser in the foreground:
// it counts as opened and is left running. The launcher, and a browser it starts,
// get this process's environment less the `withheld` variables (secrets).
support::status openBrowser(const support::contextRef& ctx, std::string_view address, std::span<const std::string_view> withheld);

}  // namespace brevanta::platform
