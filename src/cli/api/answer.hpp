// What the request pipeline and the problem reader both read of an answer: the
// body limits, the media type of its Content-Type, and its text made fit for a
// diagnostic.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevanta::cli {

inline constexpr std::size_t successBodyLimit = 8388608;  // 8 MiB, for a 200 answer
inline constexpr std::size_t problemBodyLimit = 65536;    // 64 KiB, for any other status

// The lower-cased media type of a Content-Type value, parameters and blanks removed.
std::string mediaType(std::string_view contentType);

// The text with the secret replaced by "[redacted]", made safe for a terminal.
std::string cleanDiagnostic(std::string_view text, std::string_view secret);

}  // namespace brevanta::cli
