#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string_view>

#include "support/duration.hpp"

namespace brevanta::support {
namespace {

using namespace std::chrono_literals;

constexpr duration longest{std::numeric_limits<duration::rep>::max()};
constexpr duration mostNegative{std::numeric_limits<duration::rep>::min()};

TEST(ParseDuration, AcceptsUnitsFractionsCombinationsAndSigns) {
    const struct {
        std::string_view text;
        duration want;
    } cases[] = {
        {"0", 0ns},
        {"+0", 0ns},
        {"-0", 0ns},
        {"0s", 0ns},
        {"25s", 25s},
        {"-5s", -5s},
        {"+5s", 5s},
        {"1500ms", 1500ms},
        {"10ns", 10ns},
        {"11us", 11us},
        {"12\u00b5s", 12us},  // micro sign
        {"12\u03bcs", 12us},  // Greek mu
        {"3m", 3min},
        {"2h", 2h},
        {"1m30s", 90s},
        {"1h2m3.5s", 1h + 2min + 3500ms},
        {"1.5s", 1500ms},
        {"1.5h", 90min},
        {".5s", 500ms},
        {"1.s", 1s},
        {"1.004s", 1004ms},
        {"-1.5s", -1500ms},
        {"3h30m", 210min},
        {"1s1s", 2s},
        {"9223372036854775807ns", longest},
        {"-9223372036854775808ns", mostNegative},
        {"9007199254740993ns", duration{9007199254740993}},
        // Long fractions: digits past 63 bits are ignored without overflowing.
        {"0.100000000000000000000h", 6min},
        {"0.830103483285477580700h", 49min + 48s + 372539827ns},
        {"0.3333333333333333333h", 20min},
    };
    for (const auto& c : cases) {
        const auto got = parseDuration(c.text);
        ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
        EXPECT_EQ(got->count(), c.want.count()) << c.text;
    }
}

TEST(ParseDuration, ErrorsNameWhatIsWrong) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"", R"(invalid duration "")"},
        {"-", R"(invalid duration "-")"},
        {"+", R"(invalid duration "+")"},
        {"s", R"(invalid duration "s")"},
        {".", R"(invalid duration ".")"},
        {"-.", R"(invalid duration "-.")"},
        {".s", R"(invalid duration ".s")"},
        {"+.s", R"(invalid duration "+.s")"},
        {"1s-2s", R"(unknown unit "s-" in duration "1s-2s")"},
        {"--5s", R"(invalid duration "--5s")"},
        {"1", R"(missing unit in duration "1")"},
        {"00", R"(missing unit in duration "00")"},
        {"1.5", R"(missing unit in duration "1.5")"},
        {"1h30", R"(missing unit in duration "1h30")"},
        {"1x", R"(unknown unit "x" in duration "1x")"},
        {"3d", R"(unknown unit "d" in duration "3d")"},
        {"1h 2m", R"(unknown unit "h " in duration "1h 2m")"},
        {"5S", R"(unknown unit "S" in duration "5S")"},
        {"9223372036854775808ns", R"(invalid duration "9223372036854775808ns")"},
        {"99999999999999999999s", R"(invalid duration "99999999999999999999s")"},
        {"2562048h", R"(invalid duration "2562048h")"},
        {"2562047h48m", R"(invalid duration "2562047h48m")"},
        {"9223372036.854775808s", R"(invalid duration "9223372036.854775808s")"},
        // What the user typed is shown, but nothing in it can act on the terminal.
        {"\x1b[31m5s", R"(invalid duration "\u001b[31m5s")"},
        {"5\x1bs", R"(unknown unit "\u001bs" in duration "5\u001bs")"},
        {"5s\t", R"(unknown unit "s\t" in duration "5s\t")"},
        {"5\u202es", R"(unknown unit "\u202es" in duration "5\u202es")"},
        {"1\xff", "unknown unit \"\xef\xbf\xbd\" in duration \"1\xef\xbf\xbd\""},
        {"1\"", R"(unknown unit "\"" in duration "1\"")"},
    };
    for (const auto& c : cases) {
        const auto got = parseDuration(c.text);
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_EQ(got.error().message(), c.message) << c.text;
    }
}

TEST(FormatDuration, CompactUnitForm) {
    const struct {
        duration value;
        std::string_view want;
    } cases[] = {
        {0ns, "0s"},
        {1ns, "1ns"},
        {999ns, "999ns"},
        {1us, "1\u00b5s"},
        {1500ns, "1.5\u00b5s"},
        {1ms, "1ms"},
        {2200us, "2.2ms"},
        {850ms, "850ms"},
        {1s, "1s"},
        {1204ms, "1.204s"},
        {3300ms, "3.3s"},
        {1min + 2003ms, "1m2.003s"},
        {3min + 12s, "3m12s"},
        {4min + 5001ms, "4m5.001s"},
        {8min + 1ns, "8m0.000000001s"},
        {1h, "1h0m0s"},
        {5h + 6min + 7001ms, "5h6m7.001s"},
        {59s + 999999999ns, "59.999999999s"},
        {-1500ms, "-1.5s"},
        {-850ms, "-850ms"},
        {-1ns, "-1ns"},
        {longest, "2562047h47m16.854775807s"},
        {mostNegative, "-2562047h47m16.854775808s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDuration(c.value), c.want) << c.value.count();
    }
}

TEST(FormatDuration, WholeSecondsReachPastNanoseconds) {
    const struct {
        std::chrono::seconds value;
        std::string_view want;
    } cases[] = {
        {0s, "0s"},
        {45s, "45s"},
        {3min + 12s, "3m12s"},
        {1h + 5s, "1h0m5s"},
        {-65s, "-1m5s"},
        {std::chrono::seconds(10'261'706'400), "2850474h0m0s"},
        {std::chrono::seconds::max(), "2562047788015215h30m7s"},
        {std::chrono::seconds::min(), "-2562047788015215h30m8s"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.value), c.want) << c.value.count();
}

TEST(FormatDuration, RoundTripsThroughParse) {
    const duration values[] = {0ns,
                               1ns,
                               1500ns,
                               850ms,
                               1204ms,
                               1min + 2003ms,
                               3min + 12s,
                               1h,
                               -90min - 1ns,
                               25h + 1us,
                               longest,
                               mostNegative,
                               duration{123456789012345}};
    for (const auto value : values) {
        const auto text = formatDuration(value);
        const auto back = parseDuration(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->count(), value.count()) << text;
    }
}

}  // namespace
}  // namespace brevanta::support
