#include "support/time.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace brevanta::support {
namespace {

using namespace std::chrono;

constexpr std::int64_t nanosPerSecond = 1'000'000'000;

// The seconds and nanoseconds that bound a timestamp, found without overflowing.
constexpr std::int64_t latestSecond = std::numeric_limits<std::int64_t>::max() / nanosPerSecond;
constexpr std::int64_t latestNanos = std::numeric_limits<std::int64_t>::max() % nanosPerSecond;
constexpr std::int64_t earliestSecond = std::numeric_limits<std::int64_t>::min() / nanosPerSecond - 1;
constexpr std::int64_t earliestNanos = std::numeric_limits<std::int64_t>::min() % nanosPerSecond + nanosPerSecond;

class cursor {
public:
    explicit cursor(std::string_view text) : text_(text) {}

    bool done() const noexcept { return pos_ == text_.size(); }
    char peek() const noexcept { return done() ? '\0' : text_[pos_]; }
    void skip() noexcept { ++pos_; }

    bool literal(char c) noexcept {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // Exactly `count` decimal digits.
    bool number(std::size_t count, int& value) noexcept {
        if (text_.size() - pos_ < count) return false;
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        return true;
    }

    // One to nine digits of a fraction of a second, as nanoseconds.
    bool fraction(std::int64_t& nanos) noexcept {
        std::size_t digits = 0;
        nanos = 0;
        while (!done() && peek() >= '0' && peek() <= '9') {
            if (++digits > 9) return false;
            nanos = nanos * 10 + (peek() - '0');
            skip();
        }
        if (digits == 0) return false;
        for (; digits < 9; ++digits) nanos *= 10;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Offset east of UTC in seconds; false when malformed or out of range.
bool offsetSeconds(cursor& in, std::int64_t& seconds) {
    const char sign = in.peek();
    if (sign == 'Z' || sign == 'z') {
        in.skip();
        seconds = 0;
        return true;
    }
    if (sign != '+' && sign != '-') return false;
    in.skip();
    int hours = 0;
    int minutes = 0;
    if (!in.number(2, hours) || !in.literal(':') || !in.number(2, minutes)) return false;
    if (hours > 23 || minutes > 59) return false;
    seconds = (hours * 3600 + minutes * 60) * (sign == '-' ? -1 : 1);
    return true;
}

std::int64_t epochSeconds(sys_days day) { return std::int64_t{day.time_since_epoch().count()} * 86'400; }

}  // namespace

parsedTime parseRFC3339(std::string_view text) {
    cursor in(text);
    int yearValue = 0;
    int monthValue = 0;
    int dayValue = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!in.number(4, yearValue) || !in.literal('-') || !in.number(2, monthValue) || !in.literal('-') ||
        !in.number(2, dayValue)) {
        return {};
    }
    if (in.peek() != 'T' && in.peek() != 't') return {};
    in.skip();
    if (!in.number(2, hour) || !in.literal(':') || !in.number(2, minute) || !in.literal(':') || !in.number(2, second)) {
        return {};
    }
    std::int64_t nanos = 0;
    if (in.literal('.') && !in.fraction(nanos)) return {};
    std::int64_t offset = 0;
    if (!offsetSeconds(in, offset) || !in.done()) return {};

    const year_month_day date{year{yearValue}, month{static_cast<unsigned>(monthValue)}, day{static_cast<unsigned>(dayValue)}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return {};

    const std::int64_t seconds = epochSeconds(sys_days{date}) + hour * 3600 + minute * 60 + second - offset;
    // The service's "no time" is the first instant of year 1, whatever the offset it is written with.
    if (seconds == epochSeconds(sys_days{year{1} / January / 1}) && nanos == 0) return {true, std::nullopt};
    if (seconds > latestSecond || (seconds == latestSecond && nanos > latestNanos)) return {};
    if (seconds < earliestSecond || (seconds == earliestSecond && nanos < earliestNanos)) return {};

    // Negative seconds are combined from one second later so that the product never overflows.
    const std::int64_t total =
        seconds >= 0 ? seconds * nanosPerSecond + nanos : (seconds + 1) * nanosPerSecond + (nanos - nanosPerSecond);
    return {true, timestamp{nanoseconds{total}}};
}

std::string utc(std::optional<timestamp> value) {
    // The zero time of year 1 lies outside what a timestamp holds, so only "none" is empty here.
    if (!value) return {};
    // Split by hand: floor<days> overflows on the earliest timestamps.
    constexpr std::int64_t nanosPerDay = 86'400 * nanosPerSecond;
    const std::int64_t count = value->time_since_epoch().count();
    std::int64_t dayCount = count / nanosPerDay;
    std::int64_t withinDay = count % nanosPerDay;
    if (withinDay < 0) {
        --dayCount;
        withinDay += nanosPerDay;
    }
    const year_month_day date{sys_days{days{dayCount}}};
    const hh_mm_ss clock{nanoseconds{withinDay}};
    // Digits by hand: views format three times per quote on pages of thousands.
    char text[32];
    char* p = text;
    const auto digits = [&p](std::int64_t number, int width) {
        for (int i = width - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + number % 10);
            number /= 10;
        }
        p += width;
    };
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) {
        const std::string head = fmt::format("{:04}", year);
        p = std::copy(head.begin(), head.end(), p);
    } else {
        digits(year, 4);
    }
    *p++ = '-';
    digits(static_cast<unsigned>(date.month()), 2);
    *p++ = '-';
    digits(static_cast<unsigned>(date.day()), 2);
    *p++ = 'T';
    digits(clock.hours().count(), 2);
    *p++ = ':';
    digits(clock.minutes().count(), 2);
    *p++ = ':';
    digits(clock.seconds().count(), 2);
    auto fraction = clock.subseconds().count();
    if (fraction != 0) {
        int width = 9;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --width;
        }
        *p++ = '.';
        digits(fraction, width);
    }
    std::string out(text, p);
    out += 'Z';
    return out;
}

}  // namespace brevanta::support
