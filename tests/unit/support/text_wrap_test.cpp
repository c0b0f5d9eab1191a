#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/text.hpp"

namespace brevanta::support {
namespace {

using lines = std::vector<std::string>;

struct wrapCase {
    std::string_view name;
    std::string_view text;
    int width;
    lines want;
};

TEST(WordWrap, BreaksAtSpacesHyphensAndInsideLongWords) {
    const wrapCase cases[] = {
        {"fits", "short text", 20, {"short text"}},
        {"exact fit", "the quick", 9, {"the quick"}},
        {"at spaces", "the quick brown fox", 10, {"the quick", "brown fox"}},
        {"spaces at a break are dropped", "one   two", 4, {"one", "two"}},
        {"after a hyphen", "well-known name", 7, {"well-", "known", "name"}},
        {"hyphenated word that fits stays whole", "well-known", 10, {"well-known"}},
        {"leading hyphens stay with their word", "--flag value", 6, {"--flag", "value"}},
        {"long word moves to its own lines", "ab verylongwordhere", 10, {"ab", "verylongwo", "rdhere"}},
        {"long hyphenated word", "aaaa-bbbb", 3, {"aaa", "a-", "bbb", "b"}},
        {"newlines first", "first line\nsecond", 20, {"first line", "second"}},
        {"blank lines kept", "a\n\nb", 5, {"a", "", "b"}},
        {"trailing newline gives an empty line", "a\n", 5, {"a", ""}},
        {"empty", "", 5, {""}},
        {"indentation kept when it fits", "  indented text", 12, {"  indented", "text"}},
        {"indentation dropped when it does not", "      word", 5, {"word"}},
        {"trailing spaces that fit", "abc  ", 10, {"abc  "}},
        {"trailing spaces that do not fit", "abc    ", 5, {"abc"}},
        {"wide characters", "\u5317\u4eac\u5e02 \u5317\u4eac", 4, {"\u5317\u4eac", "\u5e02", "\u5317\u4eac"}},
        {"a wide character is never halved", "\u5317\u4eac", 3, {"\u5317", "\u4eac"}},
        {"combining marks stay with their letter", "cafe\u0301 cafe\u0301", 4, {"cafe\u0301", "cafe\u0301"}},
        {"a combining mark on a space is kept at a break", "ab \u0301d", 2, {"ab", " \u0301d"}},
        {"no-break space does not break", "a\u00a0b c", 3, {"a\u00a0b", "c"}},
        {"zero width keeps lines", "a b\nc", 0, {"a b", "c"}},
        {"negative width keeps lines", "a b", -1, {"a b"}},
        {"escapes are not measured", "\x1b[1mbold words\x1b[0m here", 10, {"\x1b[1mbold words\x1b[0m", "here"}},
        {"escape after a space goes with the next word", "foo \x1b[31mbar\x1b[0m", 3, {"foo", "\x1b[31mbar\x1b[0m"}},
        {"escape inside dropped spaces is kept", "foo \x1b[0m bar", 3, {"foo\x1b[0m", "bar"}},
        {"escapes in a broken word", "\x1b[1mabcdef\x1b[0m", 3, {"\x1b[1mabc", "def\x1b[0m"}},
    };
    for (const auto& c : cases) {
        const auto got = wordWrap(c.text, c.width);
        EXPECT_EQ(got, c.want) << c.name;
        if (c.width >= 2) {
            for (const auto& line : got) EXPECT_LE(displayWidth(line), c.width) << c.name << ": " << line;
        }
    }
}

TEST(WordWrap, NoLineStartsOrEndsWithTheBreakSpace) {
    const auto got = wordWrap("Run brevanta account usage to check the current allocation.", 12);
    ASSERT_GT(got.size(), 1U);
    std::string joined;
    for (const auto& line : got) {
        EXPECT_FALSE(line.empty());
        EXPECT_NE(line.front(), ' ') << line;
        EXPECT_NE(line.back(), ' ') << line;
        EXPECT_LE(displayWidth(line), 12);
        joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, "Run brevanta account usage to check the current allocation.");
}

TEST(HardWrap, CutsEveryWidthCells) {
    const wrapCase cases[] = {
        {"plain", "abcdefgh", 3, {"abc", "def", "gh"}},
        {"exact fit makes no empty line", "abc", 3, {"abc"}},
        {"spaces are kept", "ab cd ef", 3, {"ab ", "cd ", "ef"}},
        {"wide characters", "\u5317\u4eac\u5e02", 4, {"\u5317\u4eac", "\u5e02"}},
        {"a wide character is never halved", "\u5317\u4eac\u5e02", 3, {"\u5317", "\u4eac", "\u5e02"}},
        {"combining mark stays", "abe\u0301c", 3, {"abe\u0301", "c"}},
        {"newlines first", "a\nbcd", 2, {"a", "bc", "d"}},
        {"empty", "", 3, {""}},
        {"zero width keeps lines", "abcdef\ngh", 0, {"abcdef", "gh"}},
        {"escapes kept and not measured", "\x1b[31mabcd\x1b[0m", 2, {"\x1b[31mab", "cd\x1b[0m"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hardWrap(c.text, c.width), c.want) << c.name;
    }
}

}  // namespace
}  // namespace brevanta::support
