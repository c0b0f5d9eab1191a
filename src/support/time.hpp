// Points in time as the service sends them (RFC 3339) and as people read them (UTC).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brevanta::support {

using timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

// RFC 3339 with an optional fraction of up to nine digits and "Z" or a numeric offset.
// The zero time 0001-01-01T00:00:00Z counts as no time: ok with an empty value.
// Malformed text, the empty text included, is not ok.
struct parsedTime {
    bool ok = false;
    std::optional<timestamp> value;
};
parsedTime parseRFC3339(std::string_view text);

// "2025-03-07T18:30:00Z", "2025-03-07T18:30:00.25Z"; empty for no time.
std::string utc(std::optional<timestamp> value);

}  // namespace brevanta::support
