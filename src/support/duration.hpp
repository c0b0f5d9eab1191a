// Durations as people type and read them: "1m30s", "1.5s", "1500ms" in, "850ms",
// "1.204s", "3m12s" out.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace brevanta::support {

using duration = std::chrono::nanoseconds;

// A sequence of decimal numbers, each with an optional fraction and a unit of "h",
// "m", "s", "ms", "us" (or "µs") or "ns", optionally signed: "25s", "1m30s", "1.5s".
// Fails with `invalid duration "<text>"` (or a message naming a missing or unknown unit).
result<duration> parseDuration(std::string_view text);

// Compact form: "0s", "850ms", "1.204s", "1m2.003s", "3m12s", "1h0m0s"; below a
// millisecond "µs" and "ns" appear. Trailing zeros of fractions are dropped.
std::string formatDuration(duration value);
// The same form for whole seconds, which reach far beyond what nanoseconds hold: "0s",
// "45s", "3m12s", "2850000h0m5s".
std::string formatDuration(std::chrono::seconds value);

}  // namespace brevanta::support
