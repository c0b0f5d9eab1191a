#include <gtest/gtest.h>

#include <string_view>

#include "support/text.hpp"

namespace brevanta::support {
namespace {

using namespace std::string_view_literals;

TEST(RuneWidth, WideZeroWidthAndNarrowCharacters) {
    const struct {
        std::string_view name;
        char32_t rune;
        int width;
    } cases[] = {
        {"latin", U'A', 1},
        {"latin with accent", U'\u00e9', 1},
        {"em dash", U'\u2014', 1},
        {"ellipsis", U'\u2026', 1},
        {"box drawing", U'\u2502', 1},
        {"CJK ideograph", U'\u4e2d', 2},
        {"hiragana", U'\u3042', 2},
        {"hangul syllable", U'\uac00', 2},
        {"fullwidth letter", U'\uff21', 2},
        {"ideographic space", U'\u3000', 2},
        {"emoji", U'\U0001F600', 2},
        {"combining acute", U'\u0301', 0},
        {"enclosing circle", U'\u20dd', 0},
        {"variation selector", U'\ufe0f', 0},
        {"zero-width space", U'\u200b', 0},
        {"zero-width joiner", U'\u200d', 0},
        {"byte order mark", U'\ufeff', 0},
        {"soft hyphen", U'\u00ad', 0},
        {"left-to-right mark", U'\u200e', 0},
        {"nul", 0, 0},
        {"escape", 0x1B, 0},
        {"tab", U'\t', 0},
        {"DEL", 0x7F, 0},
        {"C1 control", 0x85, 0},
        {"line separator", U'\u2028', 0},
        {"spacing mark", U'\u0903', 1},
        {"replacement character", replacementRune, 1},
        {"private use", U'\ue000', 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runeWidth(c.rune), c.width) << c.name;
    }
}

TEST(DisplayWidth, CountsCellsAndSkipsEscapeSequences) {
    const struct {
        std::string_view name;
        std::string_view text;
        int width;
    } cases[] = {
        {"empty", "", 0},
        {"ascii", "Arsenal", 7},
        {"em dash", "\u2014", 1},
        {"ellipsis after text", "abc\u2026", 4},
        {"CJK", "\u5317\u4eac", 4},
        {"mixed", "a\u4e2db", 4},
        {"decomposed accent", "e\u0301", 1},
        {"emoji", "\U0001F600!", 3},
        {"zero-width joiner between letters", "a\u200db", 2},
        {"invalid byte counts as replacement", "a\xff", 2},
        {"SGR", "\x1b[1mbold\x1b[0m", 4},
        {"truecolour SGR", "\x1b[1;38;2;4;4;6mhead\x1b[22;39m", 4},
        {"CSI with intermediate byte", "\x1b[2 qx", 1},
        {"OSC ended by BEL", "\x1b]8;;https://example.com\alink\x1b]8;;\a", 4},
        {"OSC ended by ESC backslash", "\x1b]0;window title\x1b\\x", 1},
        {"DCS", "\x1bP1$r0m\x1b\\ok", 2},
        {"charset designation", "\x1b(Bab", 2},
        {"keypad mode", "\x1b=z", 1},
        {"unterminated CSI runs to the end", "ab\x1b[38;5", 2},
        {"unterminated OSC runs to the end", "ab\x1b]0;title", 2},
        {"malformed CSI prints the offending byte", "\x1b[1\xc3\xa9", 1},
        {"lone escape", "a\x1b", 1},
        {"controls", "a\tb\r\n", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayWidth(c.text), c.width) << c.name;
    }
}

TEST(Pad, FillsToDisplayWidth) {
    EXPECT_EQ(padRight("ab", 5), "ab   ");
    EXPECT_EQ(padLeft("ab", 5), "   ab");
    EXPECT_EQ(padRight("\u4e2d", 3), "\u4e2d ");
    EXPECT_EQ(padLeft("\u4e2d", 3), " \u4e2d");
    EXPECT_EQ(padRight("\x1b[1mab\x1b[0m", 4), "\x1b[1mab\x1b[0m  ");
    EXPECT_EQ(padRight("e\u0301", 2), "e\u0301 ");
    // Already as wide or wider: unchanged.
    EXPECT_EQ(padRight("abcdef", 3), "abcdef");
    EXPECT_EQ(padLeft("abc", 3), "abc");
    EXPECT_EQ(padRight("", 0), "");
    EXPECT_EQ(padLeft("x", -4), "x");
}

}  // namespace
}  // namespace brevanta::support
