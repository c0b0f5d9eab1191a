/*
 * Parses durations such as "1h30m" or "-1.5s" into a signed count of nanoseconds and formats them
 * back in the same notation. Parsing works on unsigned magnitudes up to 2^63 and applies the sign
 * last, so that the most negative value can be read. Formatting also takes the magnitude first,
 * then splits it into seconds and nanoseconds and writes the text from right to left.
 */
#include "support/duration.hpp"

#include <fmt/format.h>
#include <array>
#include <cstdint>
#include <optional>

#include "support/text.hpp"

namespace brevanta::support {
namespace {

constexpr std::uint64_t limit = std::uint64_t{1} << 63U;  // magnitude of the most negative duration

// The input as the user typed it, between quotes, with characters that could act on a
// terminal written as escapes.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const auto [rune, size] = decodeRune(text);
        if (rune == U'"' || rune == U'\\') {
            out += '\\';
            out += static_cast<char>(rune);
        } else if (rune == U'\t') {
            out += "\\t";
        } else if (rune == U'\n') {
            out += "\\n";
        } else if (rune == U'\r') {
            out += "\\r";
        } else if (unsafeTerminalRune(rune)) {
            out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(rune));
        } else if (rune == replacementRune && size == 1) {
            // A real U+FFFD takes three bytes in UTF-8, so size 1 marks a byte that did not
            // decode; it is shown as the replacement character.
            appendRune(out, replacementRune);
        } else {
            out.append(text.substr(0, size));
        }
        text.remove_prefix(size);
    }
    out += '"';
    return out;
}

std::unexpected<error> invalid(std::string_view text) { return failure("invalid duration " + quoted(text)); }

constexpr bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Leading digits as an integer; nullopt when they exceed the duration range.
std::optional<std::uint64_t> leadingInt(std::string_view& text) {
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && digit(text[i]); ++i) {
        // Tested before multiplying so the product can't wrap. At 922337203685477580 a further 8
        // gives exactly 2^63 and passes, while a 9 fails the second test.
        if (value > limit / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (value > limit) return std::nullopt;
    }
    text.remove_prefix(i);
    return value;
}

// Leading fraction digits; digits past what fits in 63 bits add nothing measurable.
struct fraction {
    // The fraction is digits / scale: ".25" gives 25 and 100.
    std::uint64_t digits = 0;
    double scale = 1;
};

fraction leadingFraction(std::string_view& text) {
    fraction out;
    bool overflow = false;
    std::size_t i = 0;
    for (; i < text.size() && digit(text[i]); ++i) {
        // Digits beyond the range are still consumed, so that the unit is found after them.
        if (overflow) continue;
        if (out.digits > (limit - 1) / 10) {
            overflow = true;
            continue;
        }
        const std::uint64_t next = out.digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (next > limit) {
            overflow = true;
            continue;
        }
        out.digits = next;
        out.scale *= 10;
    }
    text.remove_prefix(i);
    return out;
}

std::optional<std::uint64_t> unitSize(std::string_view unit) {
    if (unit == "ns") return 1;
    // Both the micro sign (U+00B5) and the Greek letter mu (U+03BC) are accepted.
    if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1'000;
    if (unit == "ms") return 1'000'000;
    if (unit == "s") return 1'000'000'000;
    if (unit == "m") return 60'000'000'000;
    if (unit == "h") return 3'600'000'000'000;
    return std::nullopt;
}

}  // namespace

result<duration> parseDuration(std::string_view text) {
    const std::string_view original = text;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Zero is the one number allowed without a unit, with or without a sign.
    if (text == "0") return duration::zero();
    if (text.empty()) return invalid(original);

    std::uint64_t total = 0;
    while (!text.empty()) {
        if (text[0] != '.' && !digit(text[0])) return invalid(original);

        const std::size_t before = text.size();
        const auto whole = leadingInt(text);
        if (!whole) return invalid(original);
        std::uint64_t value = *whole;
        // leadingInt returns 0 when there are no digits, so only the consumed length tells ".5s"
        // from "0.5s"; a lone "." is rejected below.
        const bool hasWhole = text.size() != before;

        fraction part;
        bool hasFraction = false;
        if (!text.empty() && text[0] == '.') {
            text.remove_prefix(1);
            const std::size_t fractionStart = text.size();
            part = leadingFraction(text);
            hasFraction = text.size() != fractionStart;
        }
        if (!hasWhole && !hasFraction) return invalid(original);

        // The unit runs up to the next digit or dot, so "1h30m" splits after "h", while "1h-30m"
        // yields the unknown unit "h-".
        std::size_t unitEnd = 0;
        while (unitEnd < text.size() && text[unitEnd] != '.' && !digit(text[unitEnd])) ++unitEnd;
        if (unitEnd == 0) return failure("missing unit in duration " + quoted(original));
        const std::string_view unitText = text.substr(0, unitEnd);
        text.remove_prefix(unitEnd);
        const auto unit = unitSize(unitText);
        if (!unit) return failure("unknown unit " + quoted(unitText) + " in duration " + quoted(original));

        // Dividing the limit avoids a multiplication that could overflow.
        if (value > limit / *unit) return invalid(original);
        value *= *unit;
        if (part.digits > 0) {
            // For "1.5h" this adds 5 * (3.6e12 / 10) = 1.8e12 to 3.6e12; anything below a
            // nanosecond is cut off.
            value += static_cast<std::uint64_t>(static_cast<double>(part.digits) * (static_cast<double>(*unit) / part.scale));
            if (value > limit) return invalid(original);
        }
        total += value;
        if (total > limit) return invalid(original);
    }
    // Unsigned negation also handles a total of 2^63, which becomes the most negative count. A
    // positive result must stay one below that.
    if (negative) return duration(static_cast<duration::rep>(0 - total));
    if (total > limit - 1) return invalid(original);
    return duration(static_cast<duration::rep>(total));
}

namespace {

// A span of `seconds` and `nanos` (below a second), both magnitudes, in compact form.
std::string compactSpan(bool negative, std::uint64_t seconds, std::uint64_t nanos) {
    // Written from the right, like counting down the units.
    std::array<char, 48> buffer{};
    // w is the index of the first character written and moves down with each put. The longest
    // nanosecond value takes 25 characters, so 48 leave room.
    std::size_t w = buffer.size();
    const auto put = [&](char c) { buffer[--w] = c; };
    const auto putInt = [&](std::uint64_t v) {
        do {
            put(static_cast<char>('0' + v % 10));
            v /= 10;
        } while (v > 0);
    };
    // Puts the last `precision` digits as a fraction without trailing zeros; returns the rest.
    const auto putFraction = [&](std::uint64_t v, int precision) {
        // Zeros are skipped until the first nonzero digit from the right: 500000000 with precision
        // 9 becomes ".5", and with all digits zero no point is written.
        bool shown = false;
        for (int i = 0; i < precision; ++i) {
            const auto d = v % 10;
            shown = shown || d != 0;
            if (shown) put(static_cast<char>('0' + d));
            v /= 10;
        }
        if (shown) put('.');
        return v;
    };

    if (seconds == 0 && nanos == 0) return "0s";
    put('s');
    if (seconds == 0) {
        // The precision is the number of digits below the chosen unit: 1500 ns uses 3, which
        // leaves 1 before the point and gives "1.5" microseconds.
        int precision = 0;
        if (nanos < 1'000) {
            put('n');
        } else if (nanos < 1'000'000) {
            precision = 3;
            // The two bytes go in reverse order because the text is built backwards.
            put('\xb5');  // U+00B5, the micro sign, in UTF-8
            put('\xc2');
        } else {
            precision = 6;
            put('m');
        }
        putInt(putFraction(nanos, precision));
    } else {
        putFraction(nanos, 9);
        putInt(seconds % 60);
        // Smaller units are kept even when zero: 5400 seconds gives "1h30m0s".
        std::uint64_t u = seconds / 60;
        if (u > 0) {
            put('m');
            putInt(u % 60);
            u /= 60;
            // Hours are the largest unit: days differ in length.
            if (u > 0) {
                put('h');
                putInt(u);
            }
        }
    }
    if (negative) put('-');
    return std::string(buffer.data() + w, buffer.size() - w);
}

// The magnitude of a count, the most negative one included.
std::uint64_t magnitude(std::int64_t count) noexcept {
    // Negating in unsigned arithmetic gives 2^63 for the most negative count, where signed
    // negation would overflow.
    const auto u = static_cast<std::uint64_t>(count);
    return count < 0 ? 0 - u : u;
}

}  // namespace

std::string formatDuration(duration value) {
    const std::uint64_t u = magnitude(value.count());
    return compactSpan(value.count() < 0, u / 1'000'000'000, u % 1'000'000'000);
}

// Seconds go in directly, because a large count would overflow if first converted to nanoseconds.
std::string formatDuration(std::chrono::seconds value) { return compactSpan(value.count() < 0, magnitude(value.count()), 0); }

}  // namespace brevanta::support
