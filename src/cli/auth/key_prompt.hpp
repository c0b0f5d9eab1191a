// The hidden prompt that `auth login` reads an existing API key from.
#pragma once

#include <string>
#include <string_view>

#include "cli/app/app.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/secret.hpp"

namespace brevanta::cli {

inline constexpr std::string_view needsTerminalMessage =
    "auth login needs an interactive terminal. Use BREVANTA_API_KEY for scripts";
inline constexpr std::string_view invalidTypedKeyMessage = "enter a valid API key";
inline constexpr std::string_view unreadableKeyMessage = "could not read the API key";

// The address where a workspace key is made.
std::string keyPage(const app& a);

// Asks for the key on standard error and reads one line of the app's standard
// input with echo off. Only a console will do: scripts use BREVANTA_API_KEY. The
// key is not trimmed and must pass validKey. An interrupt ends the read at once.
support::result<support::secret> promptForKey(const app& a, const support::contextRef& ctx);

}  // namespace brevanta::cli
