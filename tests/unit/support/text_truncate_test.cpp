#include <gtest/gtest.h>

#include <string_view>

#include "support/text.hpp"

namespace brevanta::support {
namespace {

struct truncateCase {
    std::string_view name;
    std::string_view text;
    int width;
    std::string_view marker;
    std::string_view want;
};

TEST(TruncateEnd, KeepsTheStartAndEndsInTheMarker) {
    const truncateCase cases[] = {
        {"fits", "Arsenal", 7, "\u2026", "Arsenal"},
        {"fits with room", "Arsenal", 20, "\u2026", "Arsenal"},
        {"cut", "Arsenal", 5, "\u2026", "Arse\u2026"},
        {"one cell", "Arsenal", 1, "\u2026", "\u2026"},
        {"zero width", "Arsenal", 0, "\u2026", ""},
        {"negative width", "Arsenal", -3, "\u2026", ""},
        {"plain cut", "Arsenal", 3, "", "Ars"},
        {"longer marker", "Arsenal", 5, "...", "Ar..."},
        {"marker wider than the width is cut itself", "Arsenal", 2, "...", ".."},
        {"wide characters fit exactly", "\u5317\u4eac\u5e02", 5, "\u2026", "\u5317\u4eac\u2026"},
        {"wide character at the boundary is left out", "\u5317\u4eac\u5e02", 4, "\u2026", "\u5317\u2026"},
        {"plain cut never halves a wide character", "a\u5317\u4eac", 4, "", "a\u5317"},
        {"combining mark stays with its letter", "Jose\u0301 Mourinho", 6, "\u2026", "Jose\u0301 \u2026"},
        {"escapes kept and closed", "\x1b[1mHello world\x1b[0m", 6, "\u2026", "\x1b[1mHello\u2026\x1b[0m"},
        // The marker takes the style in force where the text was cut.
        {"escape sequences around the cut are kept", "ab\x1b[31mcdef\x1b[0m", 3, "\u2026", "ab\x1b[31m\u2026\x1b[0m"},
        {"escape sequences of the cut part follow the marker", "abc\x1b[31mdef\x1b[0m", 3, "\u2026", "ab\u2026\x1b[31m\x1b[0m"},
        {"styled text that fits is unchanged", "\x1b[1;38;2;4;4;6mhead\x1b[22;39m", 4, "\u2026",
         "\x1b[1;38;2;4;4;6mhead\x1b[22;39m"},
    };
    for (const auto& c : cases) {
        const auto got = truncateEnd(c.text, c.width, c.marker);
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_LE(displayWidth(got), std::max(c.width, 0)) << c.name;
    }
}

TEST(TruncateEnd, DefaultMarkerIsAnEllipsis) { EXPECT_EQ(truncateEnd("Tottenham Hotspur", 10), "Tottenham\u2026"); }

TEST(TruncateStart, KeepsTheEndAndStartsWithTheMarker) {
    const truncateCase cases[] = {
        {"fits", "abcdef", 6, "\u2026", "abcdef"},
        {"cut", "abcdef", 4, "\u2026", "\u2026def"},
        {"plain cut keeps the last cells", "abcdef", 3, "", "def"},
        {"one cell", "abcdef", 1, "\u2026", "\u2026"},
        {"zero width", "abcdef", 0, "\u2026", ""},
        {"wide characters fit exactly", "\u5317\u4eac\u5e02", 5, "\u2026", "\u2026\u4eac\u5e02"},
        {"wide character at the boundary is left out", "\u5317\u4eac\u5e02", 4, "\u2026", "\u2026\u5e02"},
        {"plain cut never halves a wide character", "\u5317\u4eac", 3, "", "\u4eac"},
        {"combining mark is not orphaned", "xe\u0301", 2, "", "xe\u0301"},
        {"combining mark stays with its kept letter", "ae\u0301b", 2, "", "e\u0301b"},
        {"combining mark leaves with its cut letter", "ae\u0301b", 1, "", "b"},
        {"escapes of the cut part lead", "\x1b[1mHello world\x1b[0m", 6, "\u2026", "\x1b[1m\u2026world\x1b[0m"},
        {"escapes inside the kept part stay in place", "abc\x1b[31mde\x1b[0m", 3, "", "c\x1b[31mde\x1b[0m"},
    };
    for (const auto& c : cases) {
        const auto got = truncateStart(c.text, c.width, c.marker);
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_LE(displayWidth(got), std::max(c.width, 0)) << c.name;
    }
}

TEST(TruncateStart, ShowsTheTailOfAnInput) {
    // What an input field shows: the last cells of what was typed.
    EXPECT_EQ(truncateStart("fixture-ref-0123456789", 8, ""), "23456789");
    EXPECT_EQ(truncateStart("short", 8, ""), "short");
}

}  // namespace
}  // namespace brevanta::support
