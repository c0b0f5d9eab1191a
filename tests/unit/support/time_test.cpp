/*
 * Checks the conversion between RFC 3339 text and timestamp values, and the arithmetic on those
 * values. parseRFC3339 gives two separate answers: ok says whether the text is a valid time, and
 * value is absent when that time is the zero time, 0001-01-01T00:00:00Z. utc goes the other way
 * and writes an instant in UTC. Expected instants are built with the std::chrono calendar through
 * at(), not with the parser, so the two ways of reaching an instant check each other. The tests
 * share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string_view>

#include "support/time.hpp"

namespace brevanta::support {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay
// outside the unnamed namespace below. It prints through utc, so the zero time shows up just as an
// absent time would.
void PrintTo(const timestamp& value, std::ostream* out) { *out << utc(value); }

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The date goes in as whole days because 64-bit nanoseconds since 1970 run out in 2262, while the
// tables reach year 10000. The time is added afterwards and may pass midnight: February 29 of year
// 0 plus 24h is March 1.
timestamp at(year_month_day date, nanoseconds time) { return timestamp{sys_days{date}} + time; }

// The ends of what a sys_time of nanoseconds holds, well inside a timestamp.
constexpr timestamp latest{nanoseconds::max()};
// The count is negative, so its text is the second before plus a positive fraction: -9223372037 s
// + 145224192 ns, hence the ending .145224192 in the tables.
constexpr timestamp earliest{nanoseconds::min()};

// An offset is subtracted to reach UTC, which can move the date: 18:30 at +23:59 is 18:31 the day
// before, and the last second of 9999 at -23:59 lands in year 10000. So the limit of four digits
// applies to the year as written, not to the resulting instant.
TEST(ParseRFC3339, ValidTimesConvertToUTC) {
    const struct {
        std::string_view text;
        timestamp want;
    } cases[] = {
        {"2025-03-07T18:30:00Z", at(2025y / March / 7, 18h + 30min)},
        {"2025-03-07t18:30:00z", at(2025y / March / 7, 18h + 30min)},
        {"2025-03-07T18:30:00.500+02:00", at(2025y / March / 7, 16h + 30min + 500ms)},
        {"2025-03-07T18:30:00.25Z", at(2025y / March / 7, 18h + 30min + 250ms)},
        {"2025-03-07T18:30:00.123456789Z", at(2025y / March / 7, 18h + 30min + 123456789ns)},
        {"2025-03-07T18:30:00.000000001Z", at(2025y / March / 7, 18h + 30min + 1ns)},
        {"2025-03-07T00:30:00-01:30", at(2025y / March / 7, 2h)},
        {"2025-03-07T23:30:00-01:00", at(2025y / March / 8, 30min)},
        {"2025-03-01T00:30:00+01:00", at(2025y / February / 28, 23h + 30min)},
        {"2025-03-07T18:30:00-00:00", at(2025y / March / 7, 18h + 30min)},
        {"2025-03-07T18:30:00+23:59", at(2025y / March / 6, 18h + 31min)},
        {"2024-02-29T12:00:00Z", at(2024y / February / 29, 12h)},
        {"2000-02-29T00:00:00Z", at(2000y / February / 29, 0h)},
        {"2025-12-31T23:59:59Z", at(2025y / December / 31, 23h + 59min + 59s)},
        {"1970-01-01T00:00:00Z", timestamp{}},
        {"1969-12-31T23:59:59.999999999Z", timestamp{} - 1ns},
        {"2262-04-11T23:47:16.854775807Z", latest},
        {"1677-09-21T00:12:43.145224192Z", earliest},
        // Every four-digit year, far beyond those ends.
        {"2262-04-11T23:47:16.854775808Z", latest + 1ns},
        {"1677-09-21T00:12:43.145224191Z", earliest - 1ns},
        {"0000-01-01T00:00:00Z", at(year{0} / January / 1, 0ns)},
        {"0000-03-01T00:00:00Z", at(year{0} / February / 29, 24h)},
        {"1600-01-01T00:00:00Z", at(1600y / January / 1, 0ns)},
        {"1700-01-01T00:00:00Z", at(1700y / January / 1, 0ns)},
        {"2300-01-01T00:00:00Z", at(2300y / January / 1, 0ns)},
        {"9999-12-31T23:59:59Z", at(9999y / December / 31, 23h + 59min + 59s)},
        {"9999-12-31T23:59:59.999999999-23:59", at(year{10000} / January / 1, 23h + 58min + 59s + 999'999'999ns)},
        {"0000-01-01T00:00:00+23:59", at(year{-1} / December / 31, 1min)},
        {"0001-01-01T00:00:00.000000001Z", at(1y / January / 1, 1ns)},
        {"0001-01-01T00:00:00+01:00", at(year{0} / December / 31, 23h)},
        // Digits past the ninth are below a nanosecond: cut, not rounded.
        {"2025-03-07T18:30:00.1234567891Z", at(2025y / March / 7, 18h + 30min + 123'456'789ns)},
        {"2025-03-07T18:30:00.99999999999999999999Z", at(2025y / March / 7, 18h + 30min + 999'999'999ns)},
        // A leap second counts as POSIX time counts it: the next day's first second.
        {"2016-12-31T23:59:60Z", at(2017y / January / 1, 0ns)},
        {"2015-06-30T23:59:60.25Z", at(2015y / July / 1, 250ms)},
        {"2017-01-01T00:59:60+01:00", at(2017y / January / 1, 0ns)},
    };
    // Both conditions are asserted before the dereference, because ok alone does not promise a
    // value and reading an empty optional is undefined.
    for (const auto& c : cases) {
        const auto got = parseRFC3339(c.text);
        ASSERT_TRUE(got.ok) << c.text;
        ASSERT_TRUE(got.value.has_value()) << c.text;
        EXPECT_EQ(*got.value, c.want) << c.text;
    }
}

// The check for the zero time has to follow the offset and the cutting of digits. 01:30 at +01:30
// and 23:00 the day before at -01:00 both become midnight of 0001-01-01 in UTC, and .0000000009 is
// cut to 0 ns.
TEST(ParseRFC3339, ZeroTimeIsNoTime) {
    for (const std::string_view text : {"0001-01-01T00:00:00Z", "0001-01-01T01:30:00+01:30", "0001-01-01t00:00:00.000z",
                                        "0000-12-31T23:00:00-01:00", "0001-01-01T00:00:00.0000000009Z"}) {
        const auto got = parseRFC3339(text);
        // ok stays true here, which is what tells a valid text for no time from a malformed one.
        EXPECT_TRUE(got.ok) << text;
        EXPECT_FALSE(got.value.has_value()) << text;
    }
}

// The leap second is judged after conversion to UTC: 23:59:60 at +01:00 is 22:59:60 UTC, which
// ends no month, while 00:59:60 at +01:00 on January 1 is accepted above. 1900 had no February 29,
// being divisible by 100 but not by 400.
TEST(ParseRFC3339, RejectsMalformedAndUnrepresentableTimes) {
    for (const std::string_view text : {
             // years of other than four digits
             "10000-01-01T00:00:00Z",
             "-0001-01-01T00:00:00Z",
             "999-01-01T00:00:00Z",
             // nothing at all is not a time
             "",
             // dates that do not exist
             "2023-02-29T00:00:00Z",
             "1900-02-29T00:00:00Z",
             "2025-04-31T00:00:00Z",
             "2025-13-01T00:00:00Z",
             "2025-00-10T00:00:00Z",
             "2025-01-00T00:00:00Z",
             "2025-01-32T00:00:00Z",
             // times that do not exist
             "2025-03-07T24:00:00Z",
             "2025-03-07T23:60:00Z",
             // a leap second only ends a month, in UTC
             "2025-03-07T23:59:60Z",
             "2016-12-30T23:59:60Z",
             "2016-12-31T23:58:60Z",
             "2016-12-31T23:59:60+01:00",
             "2016-12-31T23:59:61Z",
             // offsets
             "2025-03-07T18:30:00",
             "2025-03-07T18:30:00+0200",
             "2025-03-07T18:30:00+2:00",
             "2025-03-07T18:30:00+24:00",
             "2025-03-07T18:30:00+02:60",
             "2025-03-07T18:30:00 Z",
             "2025-03-07T18:30:00UTC",
             // fractions
             "2025-03-07T18:30:00.Z",
             "2025-03-07T18:30:00.5.5Z",
             "2025-03-07T18:30:00,5Z",
             // layout
             "2025-03-07 18:30:00Z",
             "2025-03-07",
             "2025-03-07T18:30Z",
             "2025-3-07T18:30:00Z",
             "25-03-07T18:30:00Z",
             "+2025-03-07T18:30:00Z",
             "2025-03-07T18:30:00Zjunk",
             " 2025-03-07T18:30:00Z",
             "2025-03-07T18:3a:00Z",
             "not a time",
         }) {
        const auto got = parseRFC3339(text);
        EXPECT_FALSE(got.ok) << text;
        // A rejected text leaves no value either, so code that looks at value alone cannot pick up
        // a half-parsed time.
        EXPECT_FALSE(got.value.has_value()) << text;
    }
}

// Trailing zeros of the fraction are dropped, whatever the unit: 250ms gives .25 and 120us, which
// is .000120, gives .00012. Years outside 0000 to 9999 are still written, with a sign or a fifth
// digit, although parseRFC3339 refuses such text.
TEST(UTC, RFC3339WithTheFractionOnlyWhenNeeded) {
    const struct {
        // Optional, so that the table can also hold an absent time, which utc accepts.
        std::optional<timestamp> value;
        std::string_view want;
    } cases[] = {
        {std::nullopt, ""},
        {timestamp{}, "1970-01-01T00:00:00Z"},
        {at(2025y / March / 7, 18h + 30min), "2025-03-07T18:30:00Z"},
        {at(2025y / March / 7, 18h + 30min + 250ms), "2025-03-07T18:30:00.25Z"},
        {at(2025y / March / 7, 18h + 30min + 500ms), "2025-03-07T18:30:00.5Z"},
        {at(2025y / March / 7, 18h + 30min + 1ns), "2025-03-07T18:30:00.000000001Z"},
        {at(2025y / March / 7, 18h + 30min + 123456789ns), "2025-03-07T18:30:00.123456789Z"},
        {at(2025y / March / 7, 18h + 30min + 120us), "2025-03-07T18:30:00.00012Z"},
        {at(2025y / March / 7, 9h + 5min + 3s), "2025-03-07T09:05:03Z"},
        {timestamp{} - 1ns, "1969-12-31T23:59:59.999999999Z"},
        {latest, "2262-04-11T23:47:16.854775807Z"},
        {earliest, "1677-09-21T00:12:43.145224192Z"},
        {at(year{0} / January / 1, 0ns), "0000-01-01T00:00:00Z"},
        {at(1700y / January / 1, 0ns), "1700-01-01T00:00:00Z"},
        {at(9999y / December / 31, 23h + 59min + 59s), "9999-12-31T23:59:59Z"},
        {at(year{10000} / January / 1, 1ns), "10000-01-01T00:00:00.000000001Z"},
        {at(year{-1} / December / 31, 23h), "-0001-12-31T23:00:00Z"},
        {timestamp::min(), "-32767-01-01T00:00:00Z"},
        {timestamp::max(), "32767-12-31T23:59:59.999999999Z"},
        // The zero time is no time, however it was reached.
        {at(1y / January / 1, 0ns), ""},
        {at(1y / January / 1, 1ns), "0001-01-01T00:00:00.000000001Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utc(c.value), c.want);
    }
}

// The offset is not kept: 18:30 at +02:00 comes back as 16:30Z, and the written .500 as .5.
TEST(UTC, ShowsAnOffsetTimeInUTC) {
    const auto parsed = parseRFC3339("2025-03-07T18:30:00.500+02:00");
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(utc(parsed.value), "2025-03-07T16:30:00.5Z");
    // The parsed zero time has no value, and that absent value is passed straight on to utc.
    EXPECT_EQ(utc(parseRFC3339("0001-01-01T00:00:00Z").value), "");
}

// The values stay within years 0000 to 9999, since the parser takes no others, and leave out the
// zero time, which would come back without a value. 03:14:08 on 2038-01-19 is 2^31 seconds after
// 1970, one more than a signed 32-bit count holds.
TEST(UTC, RoundTripsThroughParse) {
    const timestamp values[] = {timestamp{},
                                at(2025y / March / 7, 18h + 30min + 250ms),
                                timestamp{} - 1ns,
                                latest,
                                earliest,
                                at(2038y / January / 19, 3h + 14min + 8s + 7ns),
                                at(year{0} / January / 1, 0ns),
                                at(9999y / December / 31, 23h + 59min + 59s + 999'999'999ns)};
    for (const auto value : values) {
        const auto text = utc(value);
        const auto back = parseRFC3339(text);
        ASSERT_TRUE(back.ok) << text;
        ASSERT_TRUE(back.value.has_value()) << text;
        EXPECT_EQ(*back.value, value) << text;
    }
}

// A sum beyond either end stops at that end instead of wrapping. The spans are chosen to overflow
// on the way as well: hours::max() does not fit in nanoseconds, and nanoseconds::min() has no
// positive counterpart, so subtraction cannot simply negate its argument and add.
TEST(Timestamp, AddingASpanSaturatesAtTheEnds) {
    const struct {
        const char* name;
        // Computed while the table is built, so the loop below just compares, and name is what
        // identifies a failing row.
        timestamp got;
        timestamp want;
    } cases[] = {
        {"a day", at(2025y / March / 7, 18h) + days(1), at(2025y / March / 8, 18h)},
        {"back across 1970", timestamp{} + 500ms - 2s, timestamp{} - 1500ms},
        {"microseconds", timestamp{} - 1us, at(1969y / December / 31, 23h + 59min + 59s + 999'999us)},
        {"last nanosecond", timestamp::max() + 1ns, timestamp::max()},
        {"first nanosecond", timestamp::min() - 1ns, timestamp::min()},
        {"longest hours", timestamp{} + hours::max(), timestamp::max()},
        {"longest negative hours", timestamp{} + hours::min(), timestamp::min()},
        {"longest nanoseconds", timestamp{} + nanoseconds::max(), latest},
        {"subtract the most negative", timestamp::max() - nanoseconds::min(), timestamp::max()},
        {"seconds of a token's lifetime", at(2025y / March / 7, 0ns) + seconds(std::numeric_limits<std::int64_t>::max()),
         timestamp::max()},
        {"from a clock reading", timestamp(sys_seconds(seconds(1'741'372'200))), at(2025y / March / 7, 18h + 30min)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// secondsBetween(a, b) is b minus a, the reverse of the operand order in a - b. Seconds can span
// the whole range of a timestamp, while a nanosecond difference holds about 292 years and stops at
// its bounds beyond that.
TEST(Timestamp, DifferencesAreExactInSecondsAndSaturateInNanoseconds) {
    const timestamp now = at(2025y / March / 7, 18h + 30min);
    const timestamp long_ago = at(1700y / January / 1, 0ns);
    // From 1700-01-01 to 2025-03-07 18:00 is 118769 days and 18 hours, or 2850474 hours; the last
    // 30 minutes are added as seconds.
    EXPECT_EQ(secondsBetween(long_ago, now), seconds(2'850'474LL * 3600 + 30 * 60));
    EXPECT_EQ(secondsBetween(now, long_ago), -seconds(2'850'474LL * 3600 + 30 * 60));
    EXPECT_EQ(secondsBetween(timestamp::min(), timestamp::max()),
              seconds(timestamp::max().epochSeconds() - timestamp::min().epochSeconds()));
    EXPECT_EQ(secondsBetween(now + 500ms, now + 2s), 1s) << "truncated toward zero";
    // The exact difference is -1.5 s. Rounding down would give -2 s, so this pins truncation for
    // negative spans.
    EXPECT_EQ(secondsBetween(now + 2s, now + 500ms), -1s) << "truncated toward zero";
    EXPECT_EQ(secondsBetween(now, now + 999ms), 0s);

    EXPECT_EQ(now - (now - 1500ms), 1500ms);
    EXPECT_EQ((now - 1500ms) - now, -1500ms);
    EXPECT_EQ(latest - earliest, nanoseconds::max());
    // These are about 325 years apart, too far for nanoseconds, so the result is the bound with
    // the matching sign.
    EXPECT_EQ(now - long_ago, nanoseconds::max());
    EXPECT_EQ(long_ago - now, nanoseconds::min());
    EXPECT_EQ(timestamp::max() - timestamp::min(), nanoseconds::max());
    // Exact up to the bounds of nanoseconds, saturated past them.
    EXPECT_EQ(latest - timestamp{}, nanoseconds::max());
    EXPECT_EQ(earliest - timestamp{}, nanoseconds::min());
    EXPECT_EQ((latest - 1s) - timestamp{}, nanoseconds::max() - 1s);
    // The exact answer is 2^63 ns, one more than nanoseconds::max(), so it saturates, while the
    // opposite difference two lines up is exactly nanoseconds::min().
    EXPECT_EQ(timestamp{} - earliest, nanoseconds::max());
    EXPECT_EQ((earliest - 1ns) - timestamp{}, nanoseconds::min());
}

}  // namespace
}  // namespace brevanta::support
