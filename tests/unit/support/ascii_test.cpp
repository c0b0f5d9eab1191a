// The ASCII case helpers and form encoding: protocol text, where Unicode case rules
// must not apply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ascii.hpp"
#include "support/form_encoding.hpp"

namespace brevanta::support {

namespace {

TEST(FormEncoding, SortsNamesAndEscapesEverythingButUnreserved) {
    EXPECT_EQ(formEncode({{"b", "x y"}, {"a", "A-z_0.9~"}, {"c", "&=+/?%é"}}), "a=A-z_0.9~&b=x+y&c=%26%3D%2B%2F%3F%25%C3%A9");
    EXPECT_EQ(formEncode({}), "");
}

TEST(FormEncoding, PairsOfOneNameKeepTheirOrder) {
    EXPECT_EQ(formEncode({{"b", "2"}, {"a", "z"}, {"b", "1"}, {"a", "y"}}), "a=z&a=y&b=2&b=1");
    EXPECT_EQ(formEncode({{"", ""}, {"k", ""}}), "=&k=");
}

TEST(FormEncoding, PercentDecodingUndoesItAndRefusesBrokenEscapes) {
    EXPECT_EQ(percentDecoded("a%20b+c%2Bd%e9", true), "a b c+d\xe9");
    // In a path "+" is itself.
    EXPECT_EQ(percentDecoded("/a+b%2F", false), "/a+b/");
    EXPECT_EQ(percentDecoded("", true), "");
    for (const std::string_view broken : {"%", "%4", "a%4", "%G0", "%0g", "%%41"}) {
        EXPECT_FALSE(percentDecoded(broken, true).has_value()) << broken;
    }
    const std::string_view value = "x y&=+/?%é";
    EXPECT_EQ(percentDecoded(formEncode({{"k", value}}).substr(2), true), value);
}

TEST(ASCIICase, OnlyAToZFold) {
    EXPECT_EQ(asciiLowered("Application/JSON; Charset=UTF-8"), "application/json; charset=utf-8");
    // Neither the letters around the range nor any non-ASCII byte change.
    EXPECT_EQ(asciiLowered("@[`{ÉÀ"), "@[`{ÉÀ");
    EXPECT_EQ(asciiLowered(""), "");

    struct prefixCase {
        std::string_view text;
        std::string_view prefix;
        bool starts;
    };
    const std::vector<prefixCase> prefixes = {
        {"HTTPS://host", "https://", true}, {"Bearer abc", "bearer ", true}, {"https", "https://", false},
        {"http://x", "https://", false},    {"anything", "", true},          {"", "", true},
    };
    for (const auto& c : prefixes) EXPECT_EQ(startsWithIgnoringASCIICase(c.text, c.prefix), c.starts) << c.text;

    EXPECT_TRUE(equalsIgnoringASCIICase("BeArEr", "bearer"));
    EXPECT_FALSE(equalsIgnoringASCIICase("bearer ", "bearer"));
    EXPECT_TRUE(containsIgnoringASCIICase(R"({"terms":{"MIN_Order_Size":"5"}})", "min_order_size"));
    EXPECT_FALSE(containsIgnoringASCIICase(R"({"terms":{"min_order":"5"}})", "min_order_size"));
}

}  // namespace
}  // namespace brevanta::support
