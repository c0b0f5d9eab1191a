// Console facts about a stream's handle (whether it is an interactive console, how
// many columns it has) and reading one line from it with echo off.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "support/context.hpp"
#include "support/error.hpp"
#include "support/secret.hpp"
#include "support/stream.hpp"

namespace brevanta::platform {

// True when the handle is an interactive console (a terminal).
bool isConsole(support::nativeHandle handle) noexcept;
// The console's column count, when the query succeeds with a count above 0.
std::optional<int> consoleColumns(support::nativeHandle handle) noexcept;

// The longest hidden line kept whole; a longer one comes back cut to one byte more,
// so that the caller still sees it is too long.
inline constexpr std::size_t hiddenLineLimit = 4096;

// Reads one line from the console with echo off, without its line ending. The
// console's modes are restored on every way out, a terminating or stopping signal
// included; the bytes read go nowhere but the secret, and the process cannot be
// dumped while they are being typed. Fails at the end of input with nothing read,
// when the handle is not a console, and with the context's own error when it ends first.
support::result<support::secret> readHiddenLine(support::nativeHandle handle, const support::contextRef& ctx);

}  // namespace brevanta::platform
