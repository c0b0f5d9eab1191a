// Points in time as the service sends them (RFC 3339) and as people read them (UTC).
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace brevanta::support {

namespace detail {

inline constexpr std::int64_t nanosPerSecond = 1'000'000'000;

constexpr std::int64_t dayStart(std::chrono::year_month_day date) noexcept {
    return std::int64_t{std::chrono::sys_days(date).time_since_epoch().count()} * 86'400;
}

inline constexpr std::int64_t earliestSecond = dayStart(std::chrono::year::min() / std::chrono::January / 1);
inline constexpr std::int64_t latestSecond = dayStart(std::chrono::year::max() / std::chrono::December / 31) + 86'399;
inline constexpr std::int64_t rangeSeconds = latestSecond - earliestSecond + 1;

}  // namespace detail

// A point in time to the nanosecond anywhere in the years -32767 to 32767 (what the
// calendar types name), so that every RFC 3339 time (years 0000 to 9999) is one;
// a sys_time of nanoseconds reaches only about 292 years either side of 1970.
// Adding a span saturates at the ends of that range instead of overflowing.
class timestamp {
public:
    using duration = std::chrono::nanoseconds;

    // 1970-01-01T00:00:00Z, like a default time_point.
    constexpr timestamp() noexcept = default;
    // A clock reading or a calendar time.
    template <class Rep, class Period>
    constexpr timestamp(std::chrono::sys_time<std::chrono::duration<Rep, Period>> at) noexcept
        : timestamp(timestamp{} + at.time_since_epoch()) {}
    // The time this long after (or before) 1970-01-01T00:00:00Z.
    template <class Rep, class Period>
    constexpr explicit timestamp(std::chrono::duration<Rep, Period> sinceEpoch) noexcept : timestamp(timestamp{} + sinceEpoch) {}

    // -32767-01-01T00:00:00Z and 32767-12-31T23:59:59.999999999Z.
    static constexpr timestamp min() noexcept { return timestamp(earliestSecond, 0); }
    static constexpr timestamp max() noexcept { return timestamp(latestSecond, nanosPerSecond - 1); }

    // Seconds since 1970-01-01T00:00:00Z (rounded down) and the nanoseconds after them.
    constexpr std::int64_t epochSeconds() const noexcept { return seconds_; }
    constexpr std::int64_t subsecondNanos() const noexcept { return nanos_; }

    template <class Rep, class Period>
    friend constexpr timestamp operator+(timestamp at, std::chrono::duration<Rep, Period> span) noexcept {
        static_assert(std::is_integral_v<Rep> && std::is_signed_v<Rep> && sizeof(Rep) <= sizeof(std::int64_t));
        const auto count = static_cast<std::int64_t>(span.count());
        if constexpr (Period::den == 1) {
            // Seconds or coarser: a count beyond the whole range saturates before it is multiplied.
            constexpr std::int64_t most = rangeSeconds / Period::num;
            if (count > most) return max();
            if (count < -most) return min();
            return at.shifted(count * Period::num, 0);
        } else {
            static_assert(Period::num == 1 && nanosPerSecond % Period::den == 0,
                          "a span in seconds or a decimal fraction of one");
            std::int64_t seconds = count / Period::den;
            std::int64_t rest = count % Period::den;
            if (rest < 0) {
                --seconds;
                rest += Period::den;
            }
            return at.shifted(seconds, rest * (nanosPerSecond / Period::den));
        }
    }
    template <class Rep, class Period>
    friend constexpr timestamp operator+(std::chrono::duration<Rep, Period> span, timestamp at) noexcept {
        return at + span;
    }
    template <class Rep, class Period>
    friend constexpr timestamp operator-(timestamp at, std::chrono::duration<Rep, Period> span) noexcept {
        // Negating the most negative count would overflow; one tick less changes nothing that saturates anyway.
        const auto count = span.count() == std::numeric_limits<Rep>::min() ? std::numeric_limits<Rep>::max() : -span.count();
        return at + std::chrono::duration<Rep, Period>(count);
    }
    template <class Rep, class Period>
    constexpr timestamp& operator+=(std::chrono::duration<Rep, Period> span) noexcept {
        return *this = *this + span;
    }
    template <class Rep, class Period>
    constexpr timestamp& operator-=(std::chrono::duration<Rep, Period> span) noexcept {
        return *this = *this - span;
    }

    // The time from `earlier` to `later`, saturating at what nanoseconds hold (about
    // 292 years either way): for waits and timers. Ages use secondsBetween.
    friend constexpr duration operator-(timestamp later, timestamp earlier) noexcept {
        std::int64_t seconds = later.seconds_ - earlier.seconds_;  // at most twice the range: no overflow
        std::int64_t nanos = later.nanos_ - earlier.nanos_;
        if (nanos < 0) {
            --seconds;
            nanos += nanosPerSecond;
        }
        std::int64_t total = 0;
        if (__builtin_mul_overflow(seconds, nanosPerSecond, &total) || __builtin_add_overflow(total, nanos, &total)) {
            return seconds < 0 ? duration::min() : duration::max();
        }
        return duration(total);
    }

    friend constexpr bool operator==(const timestamp&, const timestamp&) noexcept = default;
    friend constexpr std::strong_ordering operator<=>(const timestamp&, const timestamp&) noexcept = default;

private:
    static constexpr std::int64_t nanosPerSecond = detail::nanosPerSecond;
    static constexpr std::int64_t earliestSecond = detail::earliestSecond;
    static constexpr std::int64_t latestSecond = detail::latestSecond;
    static constexpr std::int64_t rangeSeconds = detail::rangeSeconds;

    constexpr timestamp(std::int64_t seconds, std::int64_t nanos) noexcept : seconds_(seconds), nanos_(nanos) {}

    // This time moved by `seconds` and `nanos` (0 to 999999999), held to the range.
    constexpr timestamp shifted(std::int64_t seconds, std::int64_t nanos) const noexcept {
        // Both parts lie within the range's span, so the sums below cannot overflow.
        if (seconds > rangeSeconds) return max();
        if (seconds < -rangeSeconds) return min();
        std::int64_t s = seconds_ + seconds;
        std::int64_t n = nanos_ + nanos;
        if (n >= nanosPerSecond) {
            ++s;
            n -= nanosPerSecond;
        }
        if (s > latestSecond) return max();
        if (s < earliestSecond) return min();
        return timestamp(s, n);
    }

    std::int64_t seconds_ = 0;
    std::int64_t nanos_ = 0;  // 0 to 999999999
};

// The time from `from` to `to` in whole seconds, truncated toward zero: exact for any
// two timestamps.
constexpr std::chrono::seconds secondsBetween(timestamp from, timestamp to) noexcept {
    std::int64_t seconds = to.epochSeconds() - from.epochSeconds();
    const std::int64_t nanos = to.subsecondNanos() - from.subsecondNanos();
    if (seconds > 0 && nanos < 0) {
        --seconds;
    } else if (seconds < 0 && nanos > 0) {
        ++seconds;
    }
    return std::chrono::seconds(seconds);
}

// RFC 3339 with an optional fraction and "Z" or a numeric offset; fraction digits past
// the ninth are dropped, and a leap second (23:59:60 UTC on the last day of a month)
// reads as the next day's first instant, as POSIX counts it. The zero time
// 0001-01-01T00:00:00Z counts as no time: ok with an empty value. Malformed text, the
// empty text included, is not ok.
struct parsedTime {
    bool ok = false;
    std::optional<timestamp> value;
};
parsedTime parseRFC3339(std::string_view text);

// "2025-03-07T18:30:00Z", "2025-03-07T18:30:00.25Z"; empty for no time.
std::string utc(std::optional<timestamp> value);

}  // namespace brevanta::support
