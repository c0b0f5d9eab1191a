#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/text.hpp"

namespace brevanta::support {
namespace {

using namespace std::string_view_literals;

struct decodeCase {
    std::string_view name;
    std::string_view input;
    char32_t rune;
    std::size_t size;
};

TEST(DecodeRune, ValidAndInvalidSequences) {
    const decodeCase cases[] = {
        {"ascii", "A", U'A', 1},
        {"nul", "\0x"sv, 0, 1},
        {"two bytes", "\xc3\xa9", U'\u00e9', 2},
        {"smallest two bytes", "\xc2\x80", 0x80, 2},
        {"three bytes", "\xe4\xb8\xad", U'\u4e2d', 3},
        {"largest three bytes", "\xef\xbf\xbf", 0xFFFF, 3},
        {"real replacement character", "\xef\xbf\xbd", replacementRune, 3},
        {"four bytes", "\xf0\x9f\x98\x80", U'\U0001F600', 4},
        {"largest code point", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
        {"stray continuation", "\x80", replacementRune, 1},
        {"overlong slash C0", "\xc0\xaf", replacementRune, 1},
        {"overlong C1", "\xc1\xbf", replacementRune, 1},
        {"overlong three bytes", "\xe0\x80\xaf", replacementRune, 1},
        {"overlong four bytes", "\xf0\x80\x80\xaf", replacementRune, 1},
        {"surrogate low end", "\xed\xa0\x80", replacementRune, 1},
        {"surrogate high end", "\xed\xbf\xbf", replacementRune, 1},
        {"above U+10FFFF", "\xf4\x90\x80\x80", replacementRune, 1},
        {"lead F5", "\xf5\x80\x80\x80", replacementRune, 1},
        {"lead FF", "\xff", replacementRune, 1},
        {"truncated two bytes", "\xc3", replacementRune, 1},
        {"truncated three bytes", "\xe4\xb8", replacementRune, 1},
        {"truncated four bytes", "\xf0\x9f\x98", replacementRune, 1},
        {"interrupted sequence",
         "\xe4"
         "A\xad",
         replacementRune, 1},
    };
    for (const auto& c : cases) {
        const auto got = decodeRune(c.input);
        EXPECT_EQ(got.rune, c.rune) << c.name;
        EXPECT_EQ(got.size, c.size) << c.name;
    }
}

TEST(DecodeRune, EmptyInputConsumesNothing) { EXPECT_EQ(decodeRune("").size, 0U); }

TEST(AppendRune, EncodesEveryLengthAndReplacesNonCharacters) {
    const struct {
        char32_t rune;
        std::string_view bytes;
    } cases[] = {
        {U'A', "A"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
        {0xD800, "\xef\xbf\xbd"},
        {0x110000, "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendRune(out, c.rune);
        EXPECT_EQ(out, c.bytes) << static_cast<std::uint32_t>(c.rune);
        if (c.rune <= 0x10FFFF && (c.rune < 0xD800 || c.rune > 0xDFFF)) {
            EXPECT_EQ(decodeRune(out).rune, c.rune);
        }
    }
}

TEST(ValidUTF8, ReplacesEachInvalidByteAndKeepsTheRest) {
    EXPECT_EQ(validUTF8("caf\xc3\xa9"), "caf\xc3\xa9");
    // Each byte of a broken sequence becomes its own replacement character.
    EXPECT_EQ(validUTF8("a\xe4\xb8z"), "a\xef\xbf\xbd\xef\xbf\xbdz");
    EXPECT_EQ(validUTF8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(validUTF8("\xff"), "\xef\xbf\xbd");
    EXPECT_EQ(validUTF8(""), "");
}

}  // namespace
}  // namespace brevanta::support
