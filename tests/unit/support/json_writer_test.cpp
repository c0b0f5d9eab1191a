#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace brevanta::support::json {
namespace {

using namespace std::string_literals;

struct escapeCase {
    std::string text;
    std::string expected;  // without the quotes
    bool escapeHTML = false;
};

TEST(jsonWriter, escapesStrings) {
    const std::vector<escapeCase> cases = {
        {"plain text", "plain text"},
        {"", ""},
        {"quote \" backslash \\ slash /", R"(quote \" backslash \\ slash /)"},
        {"line\nreturn\rtab\t", R"(line\nreturn\rtab\t)"},
        {"\x01\x08\x0c\x1b\x1f", R"(\u0001\u0008\u000c\u001b\u001f)"},
        {"nul\0byte"s, R"(nul\u0000byte)"},
        {"del\x7f", "del\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         R"(a\u2028b\u2029c)"},
        {"\xe2\x80\xaa", "\xe2\x80\xaa"},  // U+202A is left as it is
        {"bad\xff", R"(bad\ufffd)"},
        {"cut\xc3", R"(cut\ufffd)"},
        {"\xc0\x80", R"(\ufffd\ufffd)"},                      // overlong
        {"\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)"},            // encoded surrogate
        {"\xf4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},  // beyond U+10FFFF
        {"\xe2\x80", R"(\ufffd\ufffd)"},
        {"<b> & </b>", "<b> & </b>"},
        {"<b> & </b>", R"(\u003cb\u003e \u0026 \u003c/b\u003e)", true},
        {"\xe2\x80\xa8<\n", R"(\u2028\u003c\n)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << c.text << " html: " << c.escapeHTML);
        std::string out = "prefix:";
        appendString(out, c.text, c.escapeHTML);
        EXPECT_EQ(out, "prefix:\"" + c.expected + "\"");
        EXPECT_EQ(toString(node(c.text), c.escapeHTML), "\"" + c.expected + "\"");
    }
}

TEST(jsonWriter, writtenStringsReadBackAsValidText) {
    for (const std::string text : {"a\"b\\c\n\x01", "\xe2\x80\xa8\xe2\x80\xa9", "<&>", "caf\xc3\xa9"}) {
        for (const bool html : {false, true}) {
            const std::string written = toString(node(text), html);
            const auto doc = document::parse(written);
            ASSERT_TRUE(doc) << written;
            EXPECT_EQ(doc->root().string(), text);
        }
    }
    const auto replaced = document::parse(toString(node("x\xff")));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->root().string(), "x\xef\xbf\xbd");
}

TEST(jsonWriter, writesScalars) {
    EXPECT_EQ(toString(node()), "null");
    EXPECT_EQ(toString(node(true)), "true");
    EXPECT_EQ(toString(node(false)), "false");
    EXPECT_EQ(toString(node(0)), "0");
    EXPECT_EQ(toString(node(-42)), "-42");
    EXPECT_EQ(toString(node(std::numeric_limits<std::int64_t>::max())), "9223372036854775807");
    EXPECT_EQ(toString(node(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(toString(node::numberText("123456789012345678901")), "123456789012345678901");
    EXPECT_EQ(toString(node::numberText("-1.50e+03")), "-1.50e+03");
    EXPECT_EQ(toString(node("text")), R"("text")");
    EXPECT_EQ(toString(node(std::string_view("view"))), R"("view")");
}

TEST(jsonWriter, writesRawDocumentsCompactedWithStringsUntouched) {
    const std::string body = "{ \"data\" : [ { \"name\" : \"a  b\\u0041 <&>\" } ] ,\n \"meta\" : { } }\n";
    const std::string expected = R"({"data":[{"name":"a  b\u0041 <&>"}],"meta":{}})";
    EXPECT_EQ(toString(node::raw(body)), expected);
    EXPECT_EQ(toString(node::raw(body), true), expected);
    EXPECT_EQ(toString(node::raw(" 12 ")), "12");
    // Invalid raw text would break the document; null keeps it whole.
    EXPECT_EQ(toString(node::array({node::raw("{oops"), node(1)})), "[null,1]");
}

TEST(jsonWriter, keepsRecordOrderAndSortsKeyedMaps) {
    const node record = node::record({{"zeta", 1}, {"alpha", "a"}, {"mid", node()}});
    EXPECT_EQ(toString(record), R"({"zeta":1,"alpha":"a","mid":null})");

    const node keyed = node::keyed({{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa9", 4}, {"aa", 5}, {"", 6}});
    EXPECT_EQ(toString(keyed), "{\"\":6,\"B\":3,\"a\":2,\"aa\":5,\"b\":1,\"\xc3\xa9\":4}");

    EXPECT_EQ(toString(node::record({})), "{}");
    EXPECT_EQ(toString(node::keyed({})), "{}");
    EXPECT_EQ(toString(node::array({})), "[]");
}

TEST(jsonWriter, nestsValuesAndAppliesHTMLEscapingEverywhereButRaw) {
    const node doc = node::keyed({
        {"schema", "brevanta.cli.version.v1"},
        {"list", node::array({node(1), node("<x>"), node::record({{"k&", true}})})},
        {"raw", node::raw(R"({"html": "<b>"})")},
    });
    EXPECT_EQ(toString(doc), R"({"list":[1,"<x>",{"k&":true}],"raw":{"html":"<b>"},"schema":"brevanta.cli.version.v1"})");
    EXPECT_EQ(toString(doc, true),
              R"({"list":[1,"\u003cx\u003e",{"k\u0026":true}],"raw":{"html":"<b>"},"schema":"brevanta.cli.version.v1"})");
}

TEST(jsonWriter, appendsToWhatIsAlreadyWritten) {
    std::string out = "first\n";
    write(out, node::record({{"a", 1}}));
    out += "\n";
    write(out, node::raw("[ 1 ]"));
    EXPECT_EQ(out, "first\n{\"a\":1}\n[1]");
}

TEST(jsonWriter, sharesValuesCheaply) {
    const node shared = node::array({node("x")});
    const node copy = shared;
    EXPECT_TRUE(copy.sharesValueWith(shared));
    // The same text, built apart: equal, not shared.
    EXPECT_FALSE(node::array({node("x")}).sharesValueWith(shared));
    EXPECT_FALSE(node("x").sharesValueWith(node("x")));
    const node twice = node::array({shared, shared});
    EXPECT_FALSE(twice.sharesValueWith(shared));
    EXPECT_EQ(toString(twice), R"([["x"],["x"]])");
}

}  // namespace
}  // namespace brevanta::support::json
