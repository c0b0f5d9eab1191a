// The parts of the JSON grammar that simdjson's first stage leaves to the reader:
// the RFC 8259 number grammar and the escapes inside strings.
#pragma once

#include <string>
#include <string_view>

namespace brevanta::support::json::detail {

constexpr bool isSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The RFC 8259 number grammar, which simdjson's raw tokens do not check.
bool isNumber(std::string_view s) noexcept;

// Unescapes the bytes between a string's quotes into `out` (only checks them when
// `out` is null). An unpaired surrogate escape becomes U+FFFD so the result stays
// valid UTF-8.
bool unescape(std::string_view in, std::string* out);

}  // namespace brevanta::support::json::detail
