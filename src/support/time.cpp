/*
 * Converts between RFC 3339 text and instants. parseRFC3339 moves a cursor over the text from left
 * to right, checks the fields, and then adds them up as UTC seconds since the epoch plus
 * nanoseconds. utc goes the other way, splitting the seconds into a day and a time of day and
 * writing digits into a local buffer. Both treat zeroTime as the absence of a time.
 */
#include "support/time.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace brevanta::support {
namespace {

using namespace std::chrono;

constexpr std::int64_t secondsPerDay = 86'400;

// The service's "no time": the first instant of year 1.
constexpr timestamp zeroTime{sys_days{year{1} / January / 1}};

// Reads the text front to back. A failed literal() or number() leaves the position where it was,
// and the position never passes the end as long as skip() is called only after peek() found a
// character.
class cursor {
public:
    explicit cursor(std::string_view text) : text_(text) {}

    bool done() const noexcept { return pos_ == text_.size(); }
    // The '\0' at the end matches no character the parser looks for, so callers need no bounds
    // check of their own.
    char peek() const noexcept { return done() ? '\0' : text_[pos_]; }
    void skip() noexcept { ++pos_; }

    bool literal(char c) noexcept {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // Exactly `count` decimal digits.
    bool number(std::size_t count, int& value) noexcept {
        // The subtraction cannot wrap, since pos_ never exceeds the size.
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

    // The digits of a fraction of a second, at least one, as nanoseconds; digits past
    // the ninth are below a nanosecond and dropped.
    bool fraction(std::int64_t& nanos) noexcept {
        std::size_t digits = 0;
        nanos = 0;
        while (!done() && peek() >= '0' && peek() <= '9') {
            // `digits` also counts the dropped digits, so the scaling loop below is skipped for
            // nine or more.
            if (digits++ < 9) nanos = nanos * 10 + (peek() - '0');
            skip();
        }
        if (digits == 0) return false;
        // Scales short fractions up: ".5" reads 5 and is multiplied by ten eight times, giving
        // 500000000.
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
    // "+05:30" gives 19800 and "-08:00" gives -28800.
    seconds = (hours * 3600 + minutes * 60) * (sign == '-' ? -1 : 1);
    return true;
}

// Widened before multiplying, because seconds since the epoch can exceed 32 bits.
std::int64_t dayStart(sys_days day) { return std::int64_t{day.time_since_epoch().count()} * secondsPerDay; }

// Whether the second before `seconds` is the last of a month's last day in UTC: the
// only place a leap second may stand.
bool leapSecondEnds(std::int64_t seconds) {
    // `seconds` already counts the leap second, so a valid one lands exactly on the following
    // midnight. As the remainder is zero, the division below is exact for dates before 1970 too.
    if (seconds % secondsPerDay != 0) return false;
    const year_month_day before{sys_days{days{seconds / secondsPerDay - 1}}};
    return before.day() == year_month_day_last(before.year(), month_day_last(before.month())).day();
}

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
    // The fraction is optional, but a '.' needs at least one digit after it.
    if (in.literal('.') && !in.fraction(nanos)) return {};
    std::int64_t offset = 0;
    // Text left over after the offset makes the whole input malformed.
    if (!offsetSeconds(in, offset) || !in.done()) return {};

    const year_month_day date{year{yearValue}, month{static_cast<unsigned>(monthValue)}, day{static_cast<unsigned>(dayValue)}};
    // ok() rejects dates such as 30 February. Second 60 passes for now, as its place can be judged
    // only in UTC.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return {};

    // Four-digit years and offsets below a day: far inside what the arithmetic holds.
    std::int64_t seconds = dayStart(sys_days{date}) + hour * 3600 + minute * 60 + second - offset;
    // The offset is already subtracted, so 2017-01-01T00:59:60+01:00 qualifies: it is
    // 2016-12-31T23:59:60Z. An accepted leap second takes the value of the next midnight.
    if (second == 60 && !leapSecondEnds(seconds)) return {};
    const timestamp value = timestamp(std::chrono::seconds(seconds)) + std::chrono::nanoseconds(nanos);
    // Well-formed text that means "no time" still counts as parsed, but carries no value.
    if (value == zeroTime) return {true, std::nullopt};
    return {true, value};
}

std::string utc(std::optional<timestamp> value) {
    if (!value || *value == zeroTime) return {};
    const std::int64_t seconds = value->epochSeconds();
    std::int64_t dayCount = seconds / secondsPerDay;
    std::int64_t withinDay = seconds % secondsPerDay;
    // Division truncates toward zero, so times before 1970 need a step back: -1 gives day 0 and -1
    // second, corrected to day -1 and 86399, which is 1969-12-31T23:59:59.
    if (withinDay < 0) {
        --dayCount;
        withinDay += secondsPerDay;
    }
    const year_month_day date{sys_days{days{dayCount}}};
    // Digits by hand: views format three times per quote on pages of thousands.
    char text[40];
    char* p = text;
    const auto digits = [&p](std::int64_t number, int width) {
        // Fills the field from the right, which yields leading zeros: 7 in width 2 becomes "07".
        // The number must not be negative.
        for (int i = width - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + number % 10);
            number /= 10;
        }
        p += width;
    };
    const int yearNumber = static_cast<int>(date.year());
    // Such years do not fit the four-digit field. The sign is written apart so that the padding
    // applies to the magnitude: -5 becomes "-0005".
    if (yearNumber < 0 || yearNumber > 9999) {
        const std::string head = fmt::format("{}{:04}", yearNumber < 0 ? "-" : "", yearNumber < 0 ? -yearNumber : yearNumber);
        p = std::copy(head.begin(), head.end(), p);
    } else {
        digits(yearNumber, 4);
    }
    *p++ = '-';
    digits(static_cast<unsigned>(date.month()), 2);
    *p++ = '-';
    digits(static_cast<unsigned>(date.day()), 2);
    *p++ = 'T';
    digits(withinDay / 3600, 2);
    *p++ = ':';
    digits(withinDay / 60 % 60, 2);
    *p++ = ':';
    digits(withinDay % 60, 2);
    auto fraction = value->subsecondNanos();
    if (fraction != 0) {
        int width = 9;
        // Drops trailing zeros and narrows the field to match: 1000000 ns becomes 1 in width 3,
        // written ".001". The loop ends because the fraction is not zero.
        while (fraction % 10 == 0) {
            fraction /= 10;
            --width;
        }
        *p++ = '.';
        digits(fraction, width);
    }
    *p++ = 'Z';
    // The buffer has no terminator; `p` marks the end of the text.
    return std::string(text, p);
}

}  // namespace brevanta::support
