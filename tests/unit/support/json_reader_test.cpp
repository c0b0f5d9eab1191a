#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/json.hpp"

namespace brevanta::support::json {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

value rootOf(const result<document>& parsed) { return parsed->root(); }

std::string numbered(std::string_view prefix, std::size_t n) {
    std::string out(prefix);
    out += std::to_string(n);
    return out;
}

document mustParse(std::string_view text) {
    auto parsed = document::parse(text);
    if (!parsed) ADD_FAILURE() << "parse failed: " << parsed.error().message() << " for " << text;
    return std::move(parsed).value();
}

struct validityCase {
    std::string text;
    bool valid;
};

TEST(jsonDocument, acceptsOnlyOneCompleteValueFollowedByWhiteSpace) {
    const std::vector<validityCase> cases = {
        {"0", true},
        {"-0", true},
        {"1.5e+10", true},
        {"-1E-2", true},
        {"123456789012345678901", true},
        {"\"x\"", true},
        {"true", true},
        {"false", true},
        {"null", true},
        {"[]", true},
        {"{}", true},
        {" [1, 2] \n\t\r", true},
        {"{\"a\":[{\"b\":null}],\"c\":{}}", true},
        {"\"\\u00e9\\ud83d\\ude00 \\/\"", true},
        {"\"caf\xc3\xa9\"", true},
        {"\"\\ud800\"", true},  // the grammar allows an unpaired surrogate escape
        {"", false},
        {"   \n", false},
        {"01", false},
        {"[01]", false},
        {"-01", false},
        {"1.", false},
        {"[1.]", false},
        {".5", false},
        {"[.5]", false},
        {"-", false},
        {"[-]", false},
        {"1e", false},
        {"[1e+]", false},
        {"1.e5", false},
        {"+1", false},
        {"[+1]", false},
        {"NaN", false},
        {"[NaN]", false},
        {"Infinity", false},
        {"0x10", false},
        {"1.5.2", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"{\"a\" 1}", false},
        {"{1:2}", false},
        {"[1 2]", false},
        {"[1] x", false},
        {"[1]]", false},
        {"{}}", false},
        {"\"abc\" \"d\"", false},
        {"1 2", false},
        {"[1]\f", false},
        {"[tru]", false},
        {"[tru e]", false},
        {"nul", false},
        {"True", false},
        {"[", false},
        {"{\"a\":1", false},
        {"[1,2", false},
        {"[\"unterminated]", false},
        {"\"\\x\"", false},
        {"\"\\u12\"", false},
        {"\"\\u12G4\"", false},
        {"{\"\\q\":1}", false},
        {"\"a\tb\"", false},          // a raw control character inside a string
        {"\"\xff\"", false},          // invalid UTF-8
        {"[\"\xc3\"]", false},        // truncated UTF-8
        {"\"\xed\xa0\x80\"", false},  // an encoded surrogate
        {"{\"a\":}", false},
        {"[,1]", false},
        {"\"a\"b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << c.text);
        EXPECT_EQ(isValid(c.text), c.valid);
        const auto parsed = document::parse(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid);
        if (!parsed) {
            EXPECT_TRUE(parsed.error().message().starts_with("invalid JSON")) << parsed.error().message();
        }
        EXPECT_EQ(compact(c.text).has_value(), c.valid);
    }
}

TEST(jsonDocument, namesTheFaultAndWhereItIs) {
    EXPECT_EQ(document::parse("[1, 01]").error().message(), "invalid JSON: malformed number at byte 4");
    EXPECT_EQ(document::parse("{} x").error().message(), "invalid JSON: unexpected text after the value at byte 3");
    EXPECT_EQ(document::parse(" ").error().message(), "invalid JSON: empty document");
}

TEST(jsonDocument, readsScalarsOfEveryKind) {
    const auto doc = mustParse(R"([null, true, false, -1.50e+03, 123456789012345678901, "text", [], {}])");
    const value root = doc.root();
    ASSERT_EQ(root.type(), kind::array);
    ASSERT_EQ(root.size(), 8U);
    EXPECT_TRUE(root.element(0).isNull());
    EXPECT_EQ(root.element(1).type(), kind::boolean);
    EXPECT_TRUE(root.element(1).boolean());
    EXPECT_FALSE(root.element(2).boolean());
    EXPECT_EQ(root.element(3).type(), kind::number);
    EXPECT_EQ(root.element(3).number(), "-1.50e+03");
    EXPECT_EQ(root.element(4).number(), "123456789012345678901");
    EXPECT_EQ(root.element(5).type(), kind::string);
    EXPECT_EQ(root.element(5).string(), "text");
    EXPECT_EQ(root.element(5).raw(), "\"text\"");
    EXPECT_EQ(root.element(6).type(), kind::array);
    EXPECT_EQ(root.element(6).size(), 0U);
    EXPECT_EQ(root.element(7).type(), kind::object);
    EXPECT_EQ(root.element(7).size(), 0U);
}

TEST(jsonDocument, readsScalarRootsWithoutTheirWhiteSpace) {
    EXPECT_EQ(mustParse(" 123456789012345678901 \n").root().number(), "123456789012345678901");
    EXPECT_EQ(mustParse("\t\"a\\nb\"  ").root().string(), "a\nb");
    EXPECT_EQ(mustParse("\t\"a\\nb\"  ").root().raw(), "\"a\\nb\"");
    EXPECT_TRUE(mustParse(" null ").root().isNull());
}

TEST(jsonDocument, rawIsTheExactSourceOfNestedValues) {
    const std::string text =
        "{ \"a\" : { \"b\" : [ 1 , \"x\\\"}]\" , { } ] } ,\n \"c\":\"d\\u0041\" , \"e\" : [ ] , \"n\" : -0.0e0 }\n";
    const auto doc = mustParse(text);
    const value root = doc.root();
    EXPECT_EQ(root.raw(), text.substr(0, text.size() - 1));
    const value a = *root.member("a");
    EXPECT_EQ(a.raw(), R"({ "b" : [ 1 , "x\"}]" , { } ] })");
    const value b = *a.member("b");
    EXPECT_EQ(b.raw(), R"([ 1 , "x\"}]" , { } ])");
    EXPECT_EQ(b.element(0).raw(), "1");
    EXPECT_EQ(b.element(1).raw(), R"("x\"}]")");
    EXPECT_EQ(b.element(1).string(), "x\"}]");
    EXPECT_EQ(b.element(2).raw(), "{ }");
    EXPECT_EQ(root.member("c")->raw(), R"("d\u0041")");
    EXPECT_EQ(root.member("c")->string(), "dA");
    EXPECT_EQ(root.member("e")->raw(), "[ ]");
    EXPECT_EQ(root.member("n")->raw(), "-0.0e0");
}

TEST(jsonDocument, unescapesStrings) {
    struct unescapeCase {
        std::string text;
        std::string expected;
    };
    const std::vector<unescapeCase> cases = {
        {R"("plain")", "plain"},
        {R"("")", ""},
        {R"("q\" s\\ f\/ \b\f\n\r\t")", "q\" s\\ f/ \b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("\u0000")", "\0"s},
        {R"("\ud800x")", "\xef\xbf\xbdx"},  // unpaired high surrogate
        {R"("\udc00")", "\xef\xbf\xbd"},    // unpaired low surrogate
        {R"("\ud800\u0041")",
         "\xef\xbf\xbd"
         "A"},  // high surrogate before a non-surrogate
        {"\"caf\xc3\xa9 \\\\\"", "caf\xc3\xa9 \\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto doc = mustParse("[" + c.text + "]");
        EXPECT_EQ(doc.root().element(0).string(), c.expected);
        EXPECT_EQ(doc.root().element(0).raw(), c.text);
    }
}

TEST(jsonDocument, readsMemberNamesHoweverTheyAreWritten) {
    const std::string longName(300, 'k');
    const std::string farAway(1'100'000, ' ');  // more white space than a name's inline distance can hold
    const std::string text = "{\"n\\u0061me\":1, \"" + longName + "\":2, \"far\"" + farAway + ":3, \"near\" :\n 4}";
    const auto doc = mustParse(text);
    const value root = doc.root();
    ASSERT_EQ(root.size(), 4U);
    EXPECT_EQ(root.memberName(0), "name");
    EXPECT_EQ(root.memberName(1), longName);
    EXPECT_EQ(root.memberName(2), "far");
    EXPECT_EQ(root.memberName(3), "near");
    EXPECT_EQ(root.member("NAME")->number(), "1");
    EXPECT_EQ(root.member(longName)->number(), "2");
    EXPECT_EQ(root.member("Far")->number(), "3");
    EXPECT_EQ(root.member("near")->number(), "4");
    EXPECT_FALSE(root.member(longName + "k"));
}

TEST(jsonDocument, matchesMembersByTheReadingRules) {
    struct memberCase {
        std::string text;
        std::string name;
        std::optional<std::string> expected;  // raw value
    };
    const std::vector<memberCase> cases = {
        {R"({"name":1,"NAME":2})", "name", "1"},  // exact beats a later folded one
        {R"({"NAME":1,"Name":2})", "name", "2"},  // no exact: the last folded one
        {R"({"name":1,"name":2})", "name", "2"},  // the last exact one
        {R"({"name":1,"NAME":2,"name":3,"Name":4})", "name", "3"},
        {R"({"Fixture_Ref":"a"})", "fixture_ref", R"("a")"},
        {R"({"other":1})", "name", std::nullopt},  // unknown members are ignored
        {R"({"nam":1,"names":2})", "name", std::nullopt},
        {R"({})", "name", std::nullopt},
        {"{\"\xc3\x89\":1}", "\xc3\xa9", std::nullopt},  // only ASCII letters fold
        {R"({"":5})", "", "5"},
        {R"({"a_b":1})", "A_B", "1"},
        {R"({"a@":1})", "A`", std::nullopt},  // '@' and '`' are not letters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.name);
        const auto doc = mustParse(c.text);
        const auto found = doc.root().member(c.name);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->raw(), *c.expected);
        }
    }
}

TEST(jsonDocument, memberOfANonObjectIsAbsent) {
    const auto doc = mustParse(R"([{"a":1}, "a"])");
    EXPECT_FALSE(doc.root().member("a"));
    EXPECT_FALSE(doc.root().element(1).member("a"));
    EXPECT_EQ(doc.root().element(1).size(), 0U);
}

TEST(jsonDocument, listsMembersInOrderWithRepeats) {
    const auto doc = mustParse(R"({"b":1,"a":[true],"b":{"c":null}})");
    const value root = doc.root();
    ASSERT_EQ(root.size(), 3U);
    EXPECT_EQ(root.memberName(0), "b");
    EXPECT_EQ(root.memberName(1), "a");
    EXPECT_EQ(root.memberName(2), "b");
    EXPECT_EQ(root.memberValue(0).raw(), "1");
    EXPECT_TRUE(root.memberValue(1).element(0).boolean());
    EXPECT_TRUE(root.memberValue(2).member("c")->isNull());
}

TEST(jsonDocument, keepsChildrenApartAcrossManyNestedValues) {
    // Enough values to span several storage chunks, nested at different depths.
    std::string text = "[";
    for (int i = 0; i < 3000; ++i) {
        if (i != 0) text += ",";
        text += R"({"id":)" + std::to_string(i) + R"(,"tags":["t)" + std::to_string(i) + R"(",{"deep":[)" + std::to_string(i) +
                "]}]}";
    }
    text += "]";
    const auto doc = mustParse(text);
    const value root = doc.root();
    ASSERT_EQ(root.size(), 3000U);
    for (std::size_t i = 0; i < root.size(); i += 7) {
        const value row = root.element(i);
        EXPECT_EQ(row.member("id")->number(), std::to_string(i));
        const value tags = *row.member("tags");
        EXPECT_EQ(tags.element(0).string(), numbered("t", i));
        EXPECT_EQ(tags.element(1).member("deep")->element(0).number(), std::to_string(i));
    }
}

TEST(jsonDocument, findsMembersOfALargeObject) {
    std::string text = "{";
    for (int i = 0; i < 4'500; ++i) text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += ",\"K5\":\"folded\",\"k5\":\"last\"}";
    const auto doc = mustParse(text);
    const value root = doc.root();
    ASSERT_EQ(root.size(), 4'502U);  // more than one storage chunk
    for (int i = 0; i < 4'500; i += 41) {
        if (i == 5) continue;
        EXPECT_EQ(root.member(numbered("K", i))->number(), std::to_string(i));
    }
    EXPECT_EQ(root.member("k5")->string(), "last");
    EXPECT_EQ(root.memberName(4097), "k4097");
}

TEST(jsonDocument, limitsNesting) {
    const auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
        text += "7";
        for (int i = depth; i-- > 0;) text += i % 2 == 0 ? "]" : "}";
        return text;
    };
    const auto doc = mustParse(nested(512));
    value v = doc.root();
    for (int i = 0; i < 512; ++i) v = i % 2 == 0 ? v.element(0) : *v.member("k");
    EXPECT_EQ(v.number(), "7");
    EXPECT_EQ(document::parse(nested(513)).error().message(), "invalid JSON: values nested too deeply at byte 1536");
    EXPECT_FALSE(isValid(std::string(5000, '[') + std::string(5000, ']')));
    EXPECT_FALSE(compact(std::string(100'000, '[') + std::string(100'000, ']')));
}

TEST(jsonDocument, knowsWhetherItsTextIsCompact) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"a":[1,"x , y",{}],"b":null,"c":"\" {"})", true},
        {R"("  spaced string  ")", true},
        {"123456789012345678901", true},
        {" []", false},
        {"[] ", false},
        {"[1, 2]", false},
        {R"({"a" :1})", false},
        {"{\"a\":\n1}", false},
        {"[\"x\"\t]", false},
    };
    for (const auto& [text, compactText] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(mustParse(text).compact(), compactText);
        EXPECT_EQ(compact(text).value() == text, compactText);
    }
}

// Large documents are indexed a stretch at a time; nothing may depend on where one
// stretch ends and the next begins.
std::string bigRow(std::size_t i) {
    // Strings that look like the start of a member, escaped quotes and backslashes,
    // and characters of two, three and four bytes, at every offset against a stretch's end.
    const std::string pad(i % 61, 'p');
    return R"({"id":)" + std::to_string(i) + R"(,"text":"a,\"b\":{\"c\",)" + pad + R"(\\","name":"caf\u00e9 )" +
           "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" + R"(","list":[-1.5e3,true,null,{"k":"v,\"[\""}],)" + R"("q":",\"",")" + pad +
           R"(":")" + pad + R"("})";
}

TEST(jsonDocument, readsLargeDocumentsWhateverLiesAtTheEndsOfItsStretches) {
    std::string text = "[";
    std::vector<std::size_t> starts;
    const std::size_t rows = 12'000;  // several megabytes
    for (std::size_t i = 0; i < rows; ++i) {
        if (i != 0) text += ",";
        starts.push_back(text.size());
        text += bigRow(i);
    }
    text += "]";
    ASSERT_GT(text.size(), 2'000'000U);
    const auto doc = mustParse(text);
    EXPECT_TRUE(doc.compact());
    EXPECT_TRUE(isValid(text));
    const value root = doc.root();
    ASSERT_EQ(root.size(), rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const value row = root.element(i);
        ASSERT_EQ(row.raw(), bigRow(i)) << i;
        ASSERT_EQ(row.raw().data(), doc.root().raw().data() + starts[i]) << i;
        ASSERT_EQ(row.member("id")->number(), std::to_string(i));
        ASSERT_EQ(row.member("text")->string(), "a,\"b\":{\"c\"," + std::string(i % 61, 'p') + "\\");
        ASSERT_EQ(row.member("name")->string(), "caf\xc3\xa9 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
        ASSERT_EQ(row.member("list")->element(3).member("k")->string(), "v,\"[\"");
        ASSERT_EQ(row.member("q")->string(), ",\"");
        ASSERT_EQ(row.memberValue(5).string(), std::string(i % 61, 'p'));
    }
}

TEST(jsonDocument, readsValuesAndWhiteSpaceLongerThanAStretch) {
    const std::string longText(700'000, 'x');
    const std::string spaces(700'000, ' ');
    const std::string text = spaces + "[\"" + longText + "\"," + spaces + "123456789012345678901" + spaces + ",{\"" + longText +
                             "\":" + std::string(600'000, '7') + "}]" + spaces;
    const auto doc = mustParse(text);
    EXPECT_FALSE(doc.compact());
    const value root = doc.root();
    ASSERT_EQ(root.size(), 3U);
    EXPECT_EQ(root.element(0).string(), longText);
    EXPECT_EQ(root.element(1).number(), "123456789012345678901");
    EXPECT_EQ(root.element(2).memberName(0), longText);
    EXPECT_EQ(root.element(2).member(longText)->number(), std::string(600'000, '7'));
    EXPECT_EQ(root.raw(), std::string_view(text).substr(spaces.size(), text.size() - 2 * spaces.size()));
}

TEST(jsonDocument, findsFaultsFarIntoALargeDocument) {
    std::string prefix = "[";
    while (prefix.size() < 700'000) prefix += bigRow(prefix.size()) + ",";
    const std::string at = std::to_string(prefix.size());
    struct faultCase {
        std::string tail;
        std::string message;  // empty: any invalid JSON
    };
    const std::vector<faultCase> cases = {
        {"01]", "invalid JSON: malformed number at byte " + at},
        {"tru]", "invalid JSON: malformed literal at byte " + at},
        {"\"\\q\"]", "invalid JSON: malformed escape in string at byte " + at},
        {"1 2]", "invalid JSON: expected a comma or a closing bracket at byte " + std::to_string(prefix.size() + 2)},
        {"\"a\tb\"]", ""},  // a raw control character inside a string
        {"\"\xff\"]", ""},  // invalid UTF-8
        {"\"unterminated]", ""},
        {"{\"a\":1,}]", ""},
        {"1", ""},  // the array never closes
    };
    for (const auto& c : cases) {
        const std::string text = prefix + c.tail;
        SCOPED_TRACE(c.tail);
        const auto parsed = document::parse(text);
        ASSERT_FALSE(parsed);
        EXPECT_FALSE(isValid(text));
        if (c.message.empty()) {
            EXPECT_TRUE(parsed.error().message().starts_with("invalid JSON")) << parsed.error().message();
        } else {
            EXPECT_EQ(parsed.error().message(), c.message);
        }
    }
    EXPECT_TRUE(isValid(prefix + "0]"));
}

// A writer on another thread appends `text` in pieces of `piece` bytes to a body
// with room made for all of it, telling the document after each; the result is
// whatever finish() gives once the writer is done.
result<document> indexWhileArriving(const std::string& text, std::size_t piece, bool makeRoom = true, elementStream stream = {}) {
    auto body = std::make_shared<paddedText>();
    if (makeRoom) body->reserve(text.size());
    arrivingDocument arriving(body, text.size(), std::move(stream));
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size(); at += piece) {
            body->append(std::string_view(text).substr(at, piece));
            arriving.arrived(body->size());
        }
    });
    writer.join();
    return arriving.finish();
}

TEST(jsonArrivingDocument, IndexesAsParseDoes) {
    std::string large = "[";
    for (std::size_t i = 0; i < 3'000; ++i) {
        if (i != 0) large += ',';
        large += bigRow(i);
    }
    large += "]";
    const std::vector<std::string> texts = {
        large, "  " + large + "\n", R"({"a":[1,"x"],"b":{"c":null}})", "  7 ", "\"just a string\"",
    };
    for (const auto& text : texts) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, std::size_t{100'000}}) {
            if (piece == 1 && text.size() > 100'000) continue;
            SCOPED_TRACE(testing::Message() << text.substr(0, 40) << " in pieces of " << piece);
            const auto arrived = indexWhileArriving(text, piece);
            ASSERT_TRUE(arrived) << arrived.error().message();
            const auto parsed = mustParse(text);
            EXPECT_EQ(arrived->compact(), parsed.compact());
            EXPECT_EQ(arrived->root().raw(), parsed.root().raw());
            ASSERT_EQ(arrived->root().size(), parsed.root().size());
            for (std::size_t i = 0; i < parsed.root().size(); ++i) {
                ASSERT_EQ(arrived->root().element(i).raw(), parsed.root().element(i).raw());
            }
            if (text == large) {
                EXPECT_EQ(arrived->root().element(2'999).member("name")->string(),
                          "caf\xc3\xa9 \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
            }
        }
    }
}

TEST(jsonArrivingDocument, FailsAsParseDoes) {
    std::string prefix = "[";
    while (prefix.size() < 600'000) prefix += bigRow(prefix.size()) + ",";
    for (const std::string& text :
         {prefix + "01]", prefix + "\"a\tb\"]", prefix + "1", std::string("[1, 01]"), std::string("   "), std::string("{} x")}) {
        SCOPED_TRACE(text.substr(text.size() > 20 ? text.size() - 20 : 0));
        const auto arrived = indexWhileArriving(text, 8192);
        ASSERT_FALSE(arrived);
        EXPECT_EQ(arrived.error().message(), document::parse(text).error().message());
    }
}

TEST(jsonArrivingDocument, WithoutRoomOrAllTheBytesTheWholeTextIsParsedAtTheEnd) {
    const std::string text = R"({"data":[1,2,3]})";
    const auto withoutRoom = indexWhileArriving(text, 3, false);
    ASSERT_TRUE(withoutRoom) << withoutRoom.error().message();
    EXPECT_EQ(withoutRoom->root().member("data")->raw(), "[1,2,3]");

    // Fewer bytes than announced: what is there is all there is.
    auto body = std::make_shared<paddedText>();
    body->reserve(100);
    arrivingDocument shortOne(body, 100);
    body->append(text);
    shortOne.arrived(body->size());
    const auto truncated = shortOne.finish();
    ASSERT_TRUE(truncated) << truncated.error().message();
    EXPECT_EQ(truncated->root().raw(), text);
}

TEST(jsonArrivingDocument, AnAbandonedWalkEndsWithItsOwner) {
    auto body = std::make_shared<paddedText>();
    body->reserve(1'000'000);
    {
        arrivingDocument arriving(body, 1'000'000);
        body->append("[1,2,");
        arriving.arrived(body->size());
    }  // never finished: the walk waiting for the rest stops here
    // Nothing reads the text any more, so it may grow past its room and move.
    body->append(std::string(2'000'000, ' '));
    EXPECT_EQ(body->size(), 2'000'005U);
    EXPECT_TRUE(body->view().starts_with("[1,2,  "));
}

// The batches an arriving document hands out, each as the raw texts of its elements,
// by their place in the array (they may come in any order, from several threads).
struct batches {
    std::mutex mutex;
    std::map<std::size_t, std::vector<std::string>> raws;
    std::map<std::size_t, std::vector<kind>> kinds;
    std::map<std::size_t, std::vector<std::string>> strings;  // of the string elements, unescaped

    elementStream stream(std::string_view member, std::size_t batch) {
        return {.member = member, .batch = batch, .deliver = [this](std::size_t index, document b) {
                    std::vector<std::string> raw;
                    std::vector<kind> types;
                    std::vector<std::string> texts;
                    for (std::size_t i = 0; i < b.root().size(); ++i) {
                        raw.emplace_back(b.root().element(i).raw());
                        types.push_back(b.root().element(i).type());
                        if (types.back() == kind::string) texts.emplace_back(b.root().element(i).string());
                    }
                    const std::scoped_lock lock(mutex);
                    raws[index] = std::move(raw);
                    kinds[index] = std::move(types);
                    strings[index] = std::move(texts);
                }};
    }
};

TEST(jsonArrivingDocument, HandsOutTheElementsOfTheStreamedArrayInBatches) {
    std::string text = R"({"meta":{"data":[0]},"data":[)";
    for (std::size_t i = 0; i < 10; ++i) {
        if (i != 0) text += ',';
        text += bigRow(i);
    }
    text += R"(,"a\nb",7,null,[1,{"x":[]}]],"data":["again"],"after":true})";
    batches seen;
    const auto doc = indexWhileArriving(text, 64, true, seen.stream("data", 4));
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_EQ(seen.raws.size(), 4U);  // 14 elements in fours
    EXPECT_EQ(seen.raws[3].size(), 2U);
    EXPECT_EQ(seen.raws[0][1], bigRow(1));
    EXPECT_EQ(seen.raws[3][1], R"([1,{"x":[]}])");
    EXPECT_EQ(seen.kinds[2], (std::vector<kind>{kind::object, kind::object, kind::string, kind::number}));
    EXPECT_EQ(seen.strings[2], std::vector<std::string>{"a\nb"});

    // The document knows the streamed array's elements only by type and text; the
    // rest of it is whole.
    const value root = doc->root();
    const value streamed = root.memberValue(1);
    EXPECT_TRUE(streamed.streamed());
    ASSERT_EQ(streamed.size(), 14U);
    EXPECT_EQ(streamed.element(0).type(), kind::object);
    EXPECT_EQ(streamed.element(0).raw(), bigRow(0));
    EXPECT_EQ(streamed.element(0).size(), 0U);
    EXPECT_FALSE(streamed.element(0).member("id"));
    EXPECT_EQ(streamed.element(13).raw(), R"([1,{"x":[]}])");
    EXPECT_FALSE(root.member("meta")->member("data")->streamed());
    EXPECT_EQ(root.member("meta")->member("data")->element(0).number(), "0");
    EXPECT_FALSE(root.member("data")->streamed());  // the last "data" is the one that counts
    EXPECT_EQ(root.member("data")->element(0).string(), "again");
    EXPECT_TRUE(root.member("after")->boolean());
    EXPECT_TRUE(doc->compact());

    // White space anywhere, inside the streamed elements or around them, is noticed.
    for (const std::string spaced : {R"({"data":[{"a":1}, {"b":2}]})", R"({"data":[{"a": 1},{"b":2}]})",
                                     R"({"data":[{"a":1},{"b":2}] })", R"({"data":[{"a":1},{"b":2}]})"}) {
        SCOPED_TRACE(spaced);
        batches again;
        const auto indexed = indexWhileArriving(spaced, 5, true, again.stream("data", 1));
        ASSERT_TRUE(indexed) << indexed.error().message();
        EXPECT_EQ(again.raws.size(), 2U);
        EXPECT_EQ(indexed->compact(), mustParse(spaced).compact());
    }
}

TEST(jsonArrivingDocument, StreamsOnlyAnArrayUnderTheExactName) {
    for (const std::string text : {R"({"Data":[1,2]})", R"({"data":{"a":[1]}})", R"([{"data":[1]}])", R"({"data":[]})"}) {
        SCOPED_TRACE(text);
        batches seen;
        const auto doc = indexWhileArriving(text, 3, true, seen.stream("data", 1));
        ASSERT_TRUE(doc) << doc.error().message();
        EXPECT_TRUE(seen.raws.empty());
    }
    batches seen;
    const auto empty = indexWhileArriving(R"({"data":[]})", 3, true, seen.stream("data", 1));
    EXPECT_TRUE(empty->root().member("data")->streamed());
}

TEST(jsonArrivingDocument, FaultsInAndAroundTheStreamedArrayFailAsParseDoes) {
    // A page of `count` rows under "data", some of them replaced, and what follows the array.
    const auto page = [](std::size_t count, const std::map<std::size_t, std::string>& replaced, const std::string& after = "]}") {
        std::string text = R"({"data":[)";
        for (std::size_t i = 0; i < count; ++i) {
            if (i != 0) text += ',';
            const auto other = replaced.find(i);
            text += other != replaced.end() ? other->second : bigRow(i);
        }
        return text + after;
    };
    struct faultCase {
        std::string text;
        std::size_t batch;
    };
    const std::string malformedNumber = R"({"id":01})";
    const std::string longBadString = "\"" + std::string(300'000, 'x') + "\xff\"";
    const std::vector<faultCase> cases = {
        {page(12, {}, "],}"), 2},               // after the array
        {page(12, {{3, malformedNumber}}), 2},  // inside an element
        {page(12, {{3, R"({"id":1]})"}}), 2},   // brackets that don't match
        {page(12, {{3, R"({"id":[1})"}}), 2},
        {page(12, {{3, R"({"id":1,})"}}), 2},
        {page(12, {{3, "tru"}}), 2},
        {page(12, {{10, R"({"a":"\q"})"}}, "],\"x\":nul}"), 2},  // in a late element and after the array
        {page(12, {{1, R"({"a":"\q"})"}}, "],\"x\":nul}"), 2},
        {page(12, {{11, R"({"a":[)"}}, ""), 2},                               // never closes
        {page(12, {{5, std::string(601, '[') + std::string(601, ']')}}), 2},  // too deep
        // A fault in an element, then one the skim of the array finds before that
        // element's stretch is complete.
        {page(12, {{3, malformedNumber}, {5, ""}}), 100},
        {page(12, {{3, malformedNumber}, {5, R"({"a":1]})"}}), 100},
        {page(12, {{3, malformedNumber}, {5, std::string(601, '[') + std::string(601, ']')}}), 100},
        {page(12, {{3, malformedNumber}}, ""), 100},
        // A fault in an element, then bytes the first stage refuses further on, where
        // the text is indexed in another stretch.
        {page(2'000, {{3, malformedNumber}, {1'900, "\"\xff\""}}), 2},
        {page(2'000, {{3, malformedNumber}, {1'900, "\"\xff\""}}), 256},
        {page(2'000, {{3, "\"a\tb\""}, {1'900, "\"\xff\""}}), 2},
        {page(2, {{0, malformedNumber}, {1, longBadString}}), 1},
        {page(3, {{0, malformedNumber}, {1, longBadString}}), 2},
        {page(3, {{1, malformedNumber}, {2, longBadString}}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.substr(c.text.size() - 30) << " in batches of " << c.batch);
        const auto parsed = document::parse(c.text);
        ASSERT_FALSE(parsed);
        batches seen;
        const auto arrived = indexWhileArriving(c.text, 500, true, seen.stream("data", c.batch));
        ASSERT_FALSE(arrived);
        EXPECT_EQ(arrived.error().message(), parsed.error().message());
    }
}

TEST(jsonDocument, outlivesTheTextItWasParsedFrom) {
    std::optional<document> doc;
    {
        std::string text = R"({"key":"value"})";
        doc = mustParse(text);
        text.assign(text.size(), 'x');
    }
    EXPECT_EQ(doc->root().member("key")->string(), "value");
}

TEST(jsonDocument, parsesPaddedTextWhereItLies) {
    auto source = std::make_shared<paddedText>();
    source->reserve(64);
    source->append(R"({"data":[)");
    source->append(R"(1,2]})");
    EXPECT_EQ(source->view(), R"({"data":[1,2]})");
    EXPECT_EQ(source->size(), 14U);
    const std::shared_ptr<const paddedText> shared = source;
    const auto doc = document::parse(shared);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(rootOf(doc).member("data")->raw(), "[1,2]");
    EXPECT_EQ(rootOf(doc).member("data")->raw().data(), source->view().data() + 8);
}

TEST(jsonPaddedText, appendsAndClears) {
    paddedText text("ab");
    text.append("");
    text.append("cd");
    EXPECT_EQ(text.view(), "abcd");
    EXPECT_FALSE(text.empty());
    text.clear();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.view(), "");
    text.append("[]");
    EXPECT_TRUE(document::parse(std::make_shared<const paddedText>(text)));
    EXPECT_FALSE(document::parse(std::make_shared<const paddedText>()));
}

// The padding after the text is zero however the text came to be: grown from
// nothing, written into a block it was given (too small for the padding alone, or
// with room to spare), copied or moved.
TEST(jsonPaddedText, keepsZeroPaddingAfterTheTextAsItGrows) {
    const auto paddingIsZero = [](const paddedText& text) {
        const char* end = text.view().data() + text.size();
        return std::all_of(end, end + paddedText::padding, [](char c) { return c == '\0'; });
    };
    struct growthCase {
        const char* name;
        std::size_t blockSize;  // 0: no block
        std::vector<std::size_t> pieces;
    };
    const growthCase cases[] = {
        {"from nothing, doubling", 0, {1, 7, 100, 5000, 3, 70000}},
        {"a block too small for the padding", 10, {5, 200}},
        {"a block with room", 100'000, {1, 7, 100, 5000, 3, 70000}},
        {"a block filled to its last byte", 1000 + paddedText::padding, {600, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        paddedText text = c.blockSize == 0 ? paddedText() : paddedText(byteBlock::fromHeap(c.blockSize));
        std::string expected;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            // Garbage where the padding will lie shows whether it is zeroed.
            const std::string piece(c.pieces[i], static_cast<char>('a' + i));
            text.append(piece);
            expected += piece;
            ASSERT_EQ(text.view(), expected);
            ASSERT_TRUE(paddingIsZero(text)) << i;
            ASSERT_GE(text.capacity(), text.size());
        }
        const paddedText copy(text);
        EXPECT_EQ(copy.view(), expected);
        EXPECT_TRUE(paddingIsZero(copy));
        EXPECT_NE(copy.view().data(), text.view().data());

        const char* place = text.view().data();
        paddedText moved(std::move(text));
        EXPECT_EQ(moved.view().data(), place);
        EXPECT_TRUE(text.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
        EXPECT_EQ(text.view(), "");
        EXPECT_TRUE(paddingIsZero(text));
        moved.clear();
        EXPECT_TRUE(paddingIsZero(moved));
    }
}

// A text written into a block with room never moves: a walk may read it as it
// arrives.
TEST(jsonPaddedText, aBlockWithRoomIsFilledWhereItLies) {
    byteBlock block = byteBlock::fromHeap(1000);
    const char* const place = block.data();
    paddedText text(std::move(block));
    EXPECT_EQ(text.capacity(), 1000 - paddedText::padding);
    for (int i = 0; i < 9; ++i) text.append(std::string(100, 'x'));
    EXPECT_EQ(text.view().data(), place);
    text.append(std::string(100, 'y'));
    EXPECT_NE(text.view().data(), place);
    EXPECT_EQ(text.view(), std::string(900, 'x') + std::string(100, 'y'));
}

TEST(jsonCompact, removesWhiteSpaceBetweenTokensAndKeepsStrings) {
    const std::string pretty =
        "{\n"
        "  \"a b\" : \"x  y\\\" ,  \\\\\" ,\n"
        "  \"list\" : [ 1 , 2.50 , true , null , \"\\\\\" ] ,\r\n"
        "\t\"nested\" : { \"k\" : \"\\u0041\\n\\/\" , \"e\" : { } }\n"
        "}\n";
    const auto compacted = compact(pretty);
    ASSERT_TRUE(compacted) << compacted.error().message();
    EXPECT_EQ(*compacted, R"({"a b":"x  y\" ,  \\","list":[1,2.50,true,null,"\\"],"nested":{"k":"\u0041\n\/","e":{}}})");
    EXPECT_EQ(compact("  \" spaced \"  ").value(), "\" spaced \"");
    EXPECT_EQ(compact("123456789012345678901").value(), "123456789012345678901");
}

TEST(jsonCompact, refusesInvalidDocuments) {
    const auto compacted = compact("{\"a\": 1} trailing");
    ASSERT_FALSE(compacted);
    EXPECT_TRUE(compacted.error().message().starts_with("invalid JSON"));
}

// objectReader

struct evidence {
    std::string Mode;
    std::optional<timestamp> ReceivedAt;
};

status decodeEvidence(value v, evidence& out) {
    return objectReader(v).text("mode", out.Mode).time("received_at", out.ReceivedAt).finish();
}

struct tag {
    std::string Name;
};

status decodeTag(value v, tag& out) { return objectReader(v).text("name", out.Name).finish(); }

struct sample {
    std::string Text = "unset";
    std::string Number = "unset";
    std::int64_t Integer = -7;
    bool Flag = true;
    std::string Raw = "unset";
    std::optional<timestamp> At;
    evidence Evidence{"unset", std::nullopt};
    std::optional<evidence> Extra;
    std::vector<tag> Tags{tag{"unset"}};
    std::optional<std::vector<tag>> MaybeTags;
};

status decodeSample(value v, sample& out) {
    return objectReader(v)
        .text("text", out.Text)
        .numberText("number", out.Number)
        .integer("integer", out.Integer)
        .boolean("flag", out.Flag)
        .raw("raw", out.Raw)
        .time("at", out.At)
        .record("evidence", out.Evidence, decodeEvidence)
        .optionalRecord("extra", out.Extra, decodeEvidence)
        .list("tags", out.Tags, decodeTag)
        .optionalList("maybe_tags", out.MaybeTags, decodeTag)
        .finish();
}

result<sample> readSample(std::string_view text) {
    const auto doc = document::parse(text);
    if (!doc) return std::unexpected(doc.error());
    sample out;
    if (auto done = decodeSample(doc->root(), out); !done) return std::unexpected(done.error());
    return out;
}

TEST(jsonObjectReader, decodesEveryKindOfField) {
    const auto read = readSample(R"({
        "TEXT": "caf\u00e9", "number": 123456789012345678901, "integer": -9223372036854775808,
        "flag": false, "raw": { "x" : [1, "\u0041"] }, "at": "2025-03-07T20:30:00.25+02:00",
        "evidence": {"mode": "retained", "received_at": "2025-03-07T18:30:00Z", "ignored": [1]},
        "extra": {"Mode": "live"}, "tags": [{"name": "a"}, {"name": "b"}], "maybe_tags": [],
        "unknown": {"deep": true}})");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->Text, "caf\xc3\xa9");
    EXPECT_EQ(read->Number, "123456789012345678901");
    EXPECT_EQ(read->Integer, std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(read->Flag);
    EXPECT_EQ(read->Raw, R"({ "x" : [1, "\u0041"] })");
    EXPECT_EQ(utc(read->At), "2025-03-07T18:30:00.25Z");
    EXPECT_EQ(read->Evidence.Mode, "retained");
    EXPECT_EQ(utc(read->Evidence.ReceivedAt), "2025-03-07T18:30:00Z");
    ASSERT_TRUE(read->Extra);
    EXPECT_EQ(read->Extra->Mode, "live");
    ASSERT_EQ(read->Tags.size(), 2U);
    EXPECT_EQ(read->Tags[1].Name, "b");
    ASSERT_TRUE(read->MaybeTags);
    EXPECT_TRUE(read->MaybeTags->empty());
}

TEST(jsonObjectReader, leavesFieldsUntouchedWhenMissingOrNull) {
    for (const std::string text : {
             R"({})",
             R"({"text":null,"number":null,"integer":null,"flag":null,"raw":null,"at":null,"evidence":null,
                 "extra":null,"tags":null,"maybe_tags":null})",
         }) {
        SCOPED_TRACE(text);
        const auto read = readSample(text);
        ASSERT_TRUE(read) << read.error().message();
        const sample untouched;
        EXPECT_EQ(read->Text, untouched.Text);
        EXPECT_EQ(read->Number, untouched.Number);
        EXPECT_EQ(read->Integer, untouched.Integer);
        EXPECT_EQ(read->Flag, untouched.Flag);
        EXPECT_EQ(read->Raw, untouched.Raw);
        EXPECT_FALSE(read->At);
        EXPECT_EQ(read->Evidence.Mode, "unset");
        EXPECT_FALSE(read->Extra);
        ASSERT_EQ(read->Tags.size(), 1U);
        EXPECT_EQ(read->Tags[0].Name, "unset");
        EXPECT_FALSE(read->MaybeTags);  // absent, unlike an empty list
    }
}

TEST(jsonObjectReader, failsOnTheFirstValueOfTheWrongType) {
    struct failureCase {
        std::string text;
        std::string message;
    };
    const std::vector<failureCase> cases = {
        {R"({"text":5})", R"(field "text": expected string)"},
        {R"({"text":["a"]})", R"(field "text": expected string)"},
        {R"({"number":"5"})", R"(field "number": expected number)"},
        {R"({"integer":1.5})", R"(field "integer": expected integer)"},
        {R"({"integer":1e3})", R"(field "integer": expected integer)"},
        {R"({"integer":9223372036854775808})", R"(field "integer": expected integer)"},
        {R"({"integer":-9223372036854775809})", R"(field "integer": expected integer)"},
        {R"({"integer":"5"})", R"(field "integer": expected integer)"},
        {R"({"flag":"true"})", R"(field "flag": expected boolean)"},
        {R"({"flag":0})", R"(field "flag": expected boolean)"},
        {R"({"at":"yesterday"})", R"(field "at": expected RFC 3339 time)"},
        {R"({"at":1741372200})", R"(field "at": expected RFC 3339 time)"},
        {R"({"evidence":"retained"})", R"(field "evidence": expected object)"},
        {R"({"evidence":{"mode":1}})", R"(field "evidence": field "mode": expected string)"},
        {R"({"extra":{"received_at":"2025-13-01T00:00:00Z"}})", R"(field "extra": field "received_at": expected RFC 3339 time)"},
        {R"({"tags":{}})", R"(field "tags": expected array)"},
        {R"({"maybe_tags":"a"})", R"(field "maybe_tags": expected array)"},
        {R"({"tags":[{"name":"a"},{"name":2}]})", R"(field "tags": field "name": expected string)"},
        {R"({"tags":[{"name":"a"},null]})", R"(field "tags": expected object)"},
        {R"({"text":1,"flag":1})", R"(field "text": expected string)"},  // the first failure is kept
        {R"({"flag":1,"text":1})", R"(field "text": expected string)"},  // in field order, not document order
        {R"([])", "expected object"},
        {R"("text")", "expected object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = readSample(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), c.message);
    }
}

TEST(jsonObjectReader, acceptsIntegersOnlyWithinSixtyFourBits) {
    struct integerCase {
        std::string text;
        std::int64_t expected;
    };
    const std::vector<integerCase> cases = {
        {"0", 0},
        {"-0", 0},
        {"42", 42},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto doc = mustParse(R"({"n":)" + c.text + "}");
        std::int64_t target = 99;
        ASSERT_TRUE(objectReader(doc.root()).integer("n", target).finish());
        EXPECT_EQ(target, c.expected);
    }
}

TEST(jsonObjectReader, matchesKeysLikeMember) {
    const auto doc = mustParse(R"({"Mode":"folded","mode":"exact","MODE":"later folded"})");
    std::string mode;
    ASSERT_TRUE(objectReader(doc.root()).text("mode", mode).finish());
    EXPECT_EQ(mode, "exact");
    const auto repeated = mustParse(R"({"mode":"first","Mode":"x","mode":"last"})");
    ASSERT_TRUE(objectReader(repeated.root()).text("mode", mode).finish());
    EXPECT_EQ(mode, "last");
}

TEST(jsonObjectReader, readsTimesAsUTC) {
    struct timeCase {
        std::string text;
        std::optional<std::string> utc;  // nullopt: not a time
    };
    const std::vector<timeCase> cases = {
        {"2025-03-07T18:30:00Z", "2025-03-07T18:30:00Z"},
        {"2025-03-07T18:30:00.250Z", "2025-03-07T18:30:00.25Z"},
        {"2025-03-07T18:30:00.000000001Z", "2025-03-07T18:30:00.000000001Z"},
        {"2025-03-07T18:30:00.000Z", "2025-03-07T18:30:00Z"},
        {"2025-03-07T18:30:00.5+02:00", "2025-03-07T16:30:00.5Z"},
        {"2025-03-07T23:30:00-01:30", "2025-03-08T01:00:00Z"},
        {"2025-03-07t18:30:00z", "2025-03-07T18:30:00Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
        {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.5Z"},
        {"0001-01-01T00:00:00Z", ""},  // the zero time is no time
        {"", std::nullopt},            // an empty string is not a time
        {"2025-03-07", std::nullopt},
        {"2025-03-07T18:30:00", std::nullopt},
        {"2025-03-07 18:30:00Z", std::nullopt},
        {"2025-03-07T18:30Z", std::nullopt},
        {"2025-03-07T18:30:00.Z", std::nullopt},
        {"2025-03-07T18:30:00.1234567890Z", "2025-03-07T18:30:00.123456789Z"},  // digits past nanoseconds are cut
        {"2025-03-07T24:00:00Z", std::nullopt},
        {"2025-03-07T18:60:00Z", std::nullopt},
        {"2025-03-07T18:30:60Z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2025-00-07T18:30:00Z", std::nullopt},
        {"2025-03-07T18:30:00+0200", std::nullopt},
        {"2025-03-07T18:30:00+24:00", std::nullopt},
        {"2025-03-07T18:30:00Z ", std::nullopt},
        {"+2025-03-07T18:30:00Z", std::nullopt},
        // Far beyond what 64 bits of nanoseconds hold, and past nanoseconds.
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        {"1600-01-01T00:00:00+01:00", "1599-12-31T23:00:00Z"},
        {"2025-03-07T18:30:00.1234567891Z", "2025-03-07T18:30:00.123456789Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto doc = mustParse(R"({"at":")" + c.text + R"("})");
        std::optional<timestamp> at;
        const auto done = objectReader(doc.root()).time("at", at).finish();
        ASSERT_EQ(done.has_value(), c.utc.has_value());
        if (c.utc) {
            EXPECT_EQ(utc(at), *c.utc);
        } else {
            EXPECT_EQ(done.error().message(), R"(field "at": expected RFC 3339 time)");
        }
    }
}

TEST(jsonObjectReader, decodesListsOfOptionalRecords) {
    const auto doc = mustParse(R"({"data":[{"name":"a"},null]})");
    std::vector<std::optional<tag>> items;
    const auto done = objectReader(doc.root())
                          .list("data", items,
                                [](value v, std::optional<tag>& item) -> status {
                                    if (v.isNull()) return {};
                                    tag decoded;
                                    if (auto ok = decodeTag(v, decoded); !ok) return ok;
                                    item = decoded;
                                    return {};
                                })
                          .finish();
    ASSERT_TRUE(done) << done.error().message();
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0]->Name, "a");
    EXPECT_FALSE(items[1]);
}

}  // namespace
}  // namespace brevanta::support::json
