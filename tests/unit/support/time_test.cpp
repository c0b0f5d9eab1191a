#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string_view>

#include "support/time.hpp"

namespace brevanta::support {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

timestamp at(year_month_day date, nanoseconds time) { return timestamp{sys_days{date}} + time; }

constexpr timestamp latest{nanoseconds{std::numeric_limits<nanoseconds::rep>::max()}};
constexpr timestamp earliest{nanoseconds{std::numeric_limits<nanoseconds::rep>::min()}};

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
    };
    for (const auto& c : cases) {
        const auto got = parseRFC3339(c.text);
        ASSERT_TRUE(got.ok) << c.text;
        ASSERT_TRUE(got.value.has_value()) << c.text;
        EXPECT_EQ(got.value->time_since_epoch().count(), c.want.time_since_epoch().count()) << c.text;
    }
}

TEST(ParseRFC3339, ZeroTimeIsNoTime) {
    for (const std::string_view text :
         {"0001-01-01T00:00:00Z", "0001-01-01T01:30:00+01:30", "0001-01-01t00:00:00.000z", "0000-12-31T23:00:00-01:00"}) {
        const auto got = parseRFC3339(text);
        EXPECT_TRUE(got.ok) << text;
        EXPECT_FALSE(got.value.has_value()) << text;
    }
}

TEST(ParseRFC3339, RejectsMalformedAndUnrepresentableTimes) {
    for (const std::string_view text : {
             // outside what a timestamp holds
             "2262-04-11T23:47:16.854775808Z",
             "1677-09-21T00:12:43.145224191Z",
             "0001-01-01T00:00:00.000000001Z",
             "0001-01-01T00:00:00+01:00",
             "9999-12-31T23:59:59Z",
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
             "2025-03-07T23:59:60Z",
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
             "2025-03-07T18:30:00.1234567890Z",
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
        EXPECT_FALSE(got.value.has_value()) << text;
    }
}

TEST(UTC, RFC3339WithTheFractionOnlyWhenNeeded) {
    const struct {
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utc(c.value), c.want);
    }
}

TEST(UTC, ShowsAnOffsetTimeInUTC) {
    const auto parsed = parseRFC3339("2025-03-07T18:30:00.500+02:00");
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(utc(parsed.value), "2025-03-07T16:30:00.5Z");
    EXPECT_EQ(utc(parseRFC3339("0001-01-01T00:00:00Z").value), "");
}

TEST(UTC, RoundTripsThroughParse) {
    const timestamp values[] = {timestamp{}, at(2025y / March / 7, 18h + 30min + 250ms),     timestamp{} - 1ns, latest,
                                earliest,    at(2038y / January / 19, 3h + 14min + 8s + 7ns)};
    for (const auto value : values) {
        const auto text = utc(value);
        const auto back = parseRFC3339(text);
        ASSERT_TRUE(back.ok) << text;
        ASSERT_TRUE(back.value.has_value()) << text;
        EXPECT_EQ(*back.value, value) << text;
    }
}

}  // namespace
}  // namespace brevanta::support
