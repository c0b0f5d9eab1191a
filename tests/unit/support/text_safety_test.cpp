#include <gtest/gtest.h>

#include <string_view>

#include "support/text.hpp"

namespace brevanta::support {
namespace {

using namespace std::string_view_literals;

TEST(UnsafeTerminalRune, ExactSetAndItsBoundaries) {
    const struct {
        char32_t rune;
        bool unsafe;
    } cases[] = {
        {0x0000, true},  {0x0009, true},  {0x001B, true},  {0x001F, true},  {0x0020, false},    {0x007E, false}, {0x007F, true},
        {0x0080, true},  {0x0085, true},  {0x009F, true},  {0x00A0, false}, {0x061B, false},    {0x061C, true},  {0x061D, false},
        {0x200B, false}, {0x200D, false}, {0x200E, true},  {0x200F, true},  {0x2010, false},    {0x2027, false}, {0x2028, true},
        {0x2029, true},  {0x202A, true},  {0x202E, true},  {0x202F, false}, {0x2065, false},    {0x2066, true},  {0x2069, true},
        {0x206A, false}, {0xFEFF, false}, {0xFFFD, false}, {U'A', false},   {U'\u4e2d', false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unsafeTerminalRune(c.rune), c.unsafe) << std::hex << static_cast<std::uint32_t>(c.rune);
    }
}

TEST(IsUnicodeSpace, ExactSetAndItsBoundaries) {
    const struct {
        char32_t rune;
        bool space;
    } cases[] = {
        {U' ', true},    {U'\t', true},   {U'\n', true},   {U'\v', true},   {U'\f', true},   {U'\r', true},   {0x0085, true},
        {0x00A0, true},  {0x1680, true},  {0x2000, true},  {0x200A, true},  {0x2028, true},  {0x2029, true},  {0x202F, true},
        {0x205F, true},  {0x3000, true},  {0x0008, false}, {0x000E, false}, {0x001F, false}, {0x0084, false}, {0x1FFF, false},
        {0x200B, false}, {0x200E, false}, {0xFEFF, false}, {U'x', false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUnicodeSpace(c.rune), c.space) << std::hex << static_cast<std::uint32_t>(c.rune);
    }
}

TEST(TerminalText, ReplacesTrimsAndKeepsInnerSpaces) {
    const struct {
        std::string_view name;
        std::string_view input;
        std::string_view want;
    } cases[] = {
        {"plain", "Arsenal v Chelsea", "Arsenal v Chelsea"},
        {"empty", "", ""},
        {"inner spaces stay", "a  b   c", "a  b   c"},
        {"ends trimmed", "  \t padded \r\n", "padded"},
        {"escape becomes a space", "red\x1b[31mtext", "red [31mtext"},
        {"carriage return inside", "one\rtwo", "one two"},
        {"right-to-left override", "abc\u202Edef", "abc def"},
        {"line separator", "a\u2028b", "a b"},
        {"arabic letter mark", "x\u061Cy", "x y"},
        {"isolates", "\u2066x\u2069", "x"},
        {"DEL and C1",
         "a\x7f"
         "b\xc2\x9b"
         "c",
         "a b c"},
        {"ideographic space trimmed", "\u3000\u5168\u89d2\u3000", "\u5168\u89d2"},
        {"no-break spaces trimmed", "\u00a0x\u202f", "x"},
        {"next line trimmed", "\u0085x\u0085", "x"},
        {"only unsafe characters vanish", "\u202E\u2028\x1b\r\n\u2029", ""},
        {"only white space vanishes", " \u2003\u3000 ", ""},
        {"invalid bytes",
         "a\xff"
         "b\xe4\xb8",
         "a\xef\xbf\xbd"
         "b\xef\xbf\xbd\xef\xbf\xbd"},
        {"zero-width space is not white space", "\u200bx\u200b", "\u200bx\u200b"},
        {"unicode kept", "Bayern M\u00fcnchen \u2014 \u5317\u4eac", "Bayern M\u00fcnchen \u2014 \u5317\u4eac"},
        {"nul inside", "a\0b"sv, "a b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminalText(c.input), c.want) << c.name;
    }
}

}  // namespace
}  // namespace brevanta::support
