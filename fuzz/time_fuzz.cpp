// RFC 3339 times: what parses reads as the instant its fields name and, within years
// 0000 to 9999 in UTC, prints back as text that parses to the same instant; any
// instant of those years prints as text that parses back to it.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/time.hpp"

namespace support = brevanta::support;
using brevanta::fuzz::require;

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date, computed here without the
// calendar types the parser uses.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::int64_t digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[at + i] - '0');
    return value;
}

// The instant accepted text names, in seconds since 1970 and nanoseconds.
void checkFields(std::string_view text, const support::timestamp& parsed) {
    require(text.size() >= 20, "an accepted time has every field", text);
    std::int64_t seconds = daysFromCivil(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2)) * 86'400 +
                           digitsAt(text, 11, 2) * 3600 + digitsAt(text, 14, 2) * 60 + digitsAt(text, 17, 2);
    std::size_t at = 19;
    std::int64_t nanos = 0;
    if (text[at] == '.') {
        std::int64_t scale = 100'000'000;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) nanos += (text[at] - '0') * scale;
    }
    const std::string_view zone = text.substr(at);
    if (zone != "Z" && zone != "z") {
        require(zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':', "an accepted offset is +hh:mm", text);
        const std::int64_t offset = digitsAt(zone, 1, 2) * 3600 + digitsAt(zone, 4, 2) * 60;
        seconds += zone[0] == '+' ? -offset : offset;
    }
    require(parsed.epochSeconds() == seconds && parsed.subsecondNanos() == nanos, "a time reads as its fields say", text);
}

void roundTrip(const support::timestamp& value, std::string_view from) {
    const std::string printed = support::utc(value);
    const auto again = support::parseRFC3339(printed);
    require(again.ok && again.value == value, "a printed time parses back to itself", from);
    require(support::utc(again.value) == printed, "printing is stable", printed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Years 0000 to 9999: what RFC 3339 writes.
    const std::int64_t earliest = daysFromCivil(0, 1, 1) * 86'400;
    const std::int64_t latest = daysFromCivil(10'000, 1, 1) * 86'400 - 1;
    const auto seconds = input.ConsumeIntegralInRange<std::int64_t>(earliest, latest);
    const auto nanos = input.ConsumeIntegralInRange<std::int64_t>(0, 999'999'999);
    const support::timestamp chosen = support::timestamp(std::chrono::seconds(seconds)) + std::chrono::nanoseconds(nanos);
    if (support::utc(chosen).empty()) {
        require(chosen == support::parseRFC3339("0001-01-01T00:00:00Z").value.value_or(chosen),
                "only the zero time prints empty");
    } else {
        roundTrip(chosen, support::utc(chosen));
    }

    const std::string text = input.ConsumeRemainingBytesAsString();
    const auto parsed = support::parseRFC3339(text);
    if (!parsed.ok) return 0;
    if (!parsed.value) {
        require(support::utc(std::nullopt).empty(), "no time prints empty");
        return 0;
    }
    checkFields(text, *parsed.value);
    if (parsed.value->epochSeconds() < earliest || parsed.value->epochSeconds() > latest) {
        // An offset or a leap second can carry a time of year 0000 or 9999 a day past
        // what four digits write: it prints with the year written out in full.
        const std::string printed = support::utc(parsed.value);
        require(printed.starts_with("-0001-12-31T") || printed.starts_with("10000-01-01T"), "a year past four digits in full",
                text);
        return 0;
    }
    roundTrip(*parsed.value, text);
    return 0;
}
