#include "support/time.hpp"

#include <charconv>
#include <cstdint>

namespace brevanta::support {
namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits at `at`.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

void appendPadded(std::string& out, long long value, int width) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    for (auto n = end - buffer; n < width; ++n) out.push_back('0');
    out.append(buffer, end);
}

}  // namespace

parsedTime parseRFC3339(std::string_view text) {
    if (text.empty()) return {true, std::nullopt};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
        !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
        !digits(text, 17, 2, second)) {
        return {};
    }
    std::size_t at = 19;
    std::int64_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (at - first == 9) return {};
            fraction = fraction * 10 + (text[at] - '0');
            ++at;
        }
        if (at == first) return {};
        for (std::size_t n = at - first; n < 9; ++n) fraction *= 10;
    }
    int offsetMinutes = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int offsetHour = 0, offsetMinute = 0;
        if (!digits(text, at + 1, 2, offsetHour) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, offsetMinute) || offsetHour > 23 || offsetMinute > 59) {
            return {};
        }
        offsetMinutes = (offsetHour * 60 + offsetMinute) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return {};
    }
    if (at != text.size()) return {};

    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return {};

    const std::int64_t seconds = sys_days(date).time_since_epoch().count() * 86400LL + hour * 3600LL +
                                 minute * 60LL + second - offsetMinutes * 60LL;
    // 0001-01-01T00:00:00Z, the zero time, stands for no time at all.
    constexpr std::int64_t zeroTime = -62135596800LL;
    if (seconds == zeroTime && fraction == 0) return {true, std::nullopt};
    // Only times that nanoseconds since 1970 in 64 bits can hold.
    constexpr std::int64_t limit = 9'223'372'035LL;
    if (seconds < -limit || seconds > limit) return {};
    return {true, timestamp(nanoseconds(seconds * 1'000'000'000LL + fraction))};
}

std::string utc(std::optional<timestamp> value) {
    if (!value) return {};
    const auto secondsPart = floor<seconds>(*value);
    const auto dayPart = floor<days>(secondsPart);
    const year_month_day date(dayPart);
    const hh_mm_ss time(secondsPart - dayPart);
    std::int64_t fraction = (*value - secondsPart).count();

    std::string out;
    appendPadded(out, static_cast<int>(date.year()), 4);
    out.push_back('-');
    appendPadded(out, static_cast<unsigned>(date.month()), 2);
    out.push_back('-');
    appendPadded(out, static_cast<unsigned>(date.day()), 2);
    out.push_back('T');
    appendPadded(out, time.hours().count(), 2);
    out.push_back(':');
    appendPadded(out, time.minutes().count(), 2);
    out.push_back(':');
    appendPadded(out, time.seconds().count(), 2);
    if (fraction != 0) {
        int width = 9;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --width;
        }
        out.push_back('.');
        appendPadded(out, fraction, width);
    }
    out.push_back('Z');
    return out;
}

}  // namespace brevanta::support
