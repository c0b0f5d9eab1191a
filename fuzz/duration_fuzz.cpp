// Durations: whatever parses prints as text that parses to the same span, and any
// span of nanoseconds prints as text that parses back to it; whole-second spans of
// any size print in the same form.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "support/duration.hpp"

namespace support = brevanta::support;
using brevanta::fuzz::require;

namespace {

// Checks that formatDuration and parseDuration are inverse for values, though not for spelling.
// roundTrip takes a span, prints it and parses the result back. It runs on a span taken straight
// from the input and on whatever the remaining text parses to, while whole seconds are tested
// apart because their range is wider than nanoseconds can hold.
void roundTrip(support::duration value, std::string_view from) {
    const std::string printed = support::formatDuration(value);
    // The search goes byte by byte, so the bytes of "µ" are allowed singly; the parse below
    // catches a broken unit.
    require(!printed.empty() && printed.find_first_not_of("-0123456789.hmsnµu") == std::string::npos,
            "a duration prints in numbers and units", printed);
    const auto again = support::parseDuration(printed);
    require(again && *again == value, "a printed duration parses back to itself", from);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    roundTrip(support::duration(input.ConsumeIntegral<std::int64_t>()), "a chosen span");

    const std::chrono::seconds whole(input.ConsumeIntegral<std::int64_t>());
    const std::string printedWhole = support::formatDuration(whole);
    require(printedWhole.find_first_not_of("-0123456789hms") == std::string::npos && printedWhole.back() == 's',
            "whole seconds print in hours, minutes and seconds", printedWhole);
    // Keeps the conversion from overflowing: 9,000,000,000 seconds are 9.0e18 nanoseconds, and a
    // signed 64-bit count ends near 9.22e18.
    if (whole.count() > -9'000'000'000 && whole.count() < 9'000'000'000) {
        require(support::formatDuration(std::chrono::duration_cast<support::duration>(whole)) == printedWhole,
                "whole seconds print as the same span in nanoseconds", printedWhole);
    }

    const std::string text = input.ConsumeRemainingBytesAsString();
    const auto parsed = support::parseDuration(text);
    if (!parsed) {
        require(parsed.error().message().find("duration") != std::string::npos, "a refusal names the duration", text);
        return 0;
    }
    // Compares spans and not texts, since one span can be written in several ways.
    roundTrip(*parsed, text);
    return 0;
}
