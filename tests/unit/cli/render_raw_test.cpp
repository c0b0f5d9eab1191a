#include <gtest/gtest.h>

#include "cli/output/render.hpp"
#include "harness/test_app.hpp"

namespace brevanta::cli {
namespace {

using testing::testApp;

// A checked body is only squeezed; it must come out exactly as the full compaction
// of the JSON writer makes it.
TEST(RenderRaw, CheckedBodiesMatchTheCompaction) {
    // The hard cases are the strings, where spaces must survive and a backslash decides whether a
    // quote ends the string. After "ends in a backslash" two backslashes form a pair, so the quote
    // closes the string and the spaces behind it go. In "slashes" five backslashes are two pairs
    // and an escaped quote, so the string runs on.
    const std::vector<std::string> documents = {
        R"({"data":[],"missing":[],"meta":{}})",
        " \n\t{ \"a\" : [ 1 , 2.5e3 , true , null ] ,\r\n \"b\" : { } }\n ",
        R"({"quote":"say \"hi\" ","tab":"a\tb","spaces":"  two  spaces  "})",
        R"({"slash":"ends in a backslash \\", "next" : "x"})",
        R"({"slashes":"\\\\\" still inside \\\\", "k" : 1})",
        R"(["<b>&amp;</b>" , "\u00e9\ud83d\ude00"])",
        "  \"just a string\"  ",
        " 12 ",
        "[]",
    };
    for (const auto& document : documents) {
        const auto expected = support::json::compact(document);
        ASSERT_TRUE(expected.has_value()) << document;
        testApp t;
        t.a.resolvedFormat = outputFormat::json;
        ASSERT_TRUE(render(t.a, rawDocument{.text = document, .checked = true}, view{}).has_value());
        EXPECT_EQ(t.out->text(), *expected + "\n") << document;

        // What the index says of the body decides whether it is printed as it is.
        const auto parsed = support::json::document::parse(document);
        ASSERT_TRUE(parsed.has_value()) << document;
        // compact() is true exactly when squeezing would change nothing: true for "[]", false for
        // " 12 ".
        EXPECT_EQ(parsed->compact(), *expected == document) << document;
        testApp known;
        known.a.resolvedFormat = outputFormat::json;
        // Passes the parser's answer along. A wrong true here would let the white space through to
        // the output.
        const rawDocument raw{.text = document, .checked = true, .compact = parsed->compact()};
        ASSERT_TRUE(render(known.a, raw, view{}).has_value());
        EXPECT_EQ(known.out->text(), *expected + "\n") << document;
    }
}

// Text a terminal would act on: C1 controls (NEL, CSI), DEL, bidirectional controls
// and the line separator; beside it characters that are safe as they are.
const std::string unsafeName =
    "a\u0085b\x7f"
    "c\u009b2Jd\u202ee\u2066f\u2028g\u061ch\u200ei";
// These stay as they are even next to escaped ranges: U+00A0 directly follows the last C1 control
// U+009F, and U+200B lies just below U+200E.
const std::string safeName = "caf\u00e9 \U0001F600\u00a0\u200bx";
const std::string escapedDocument =
    R"({"name":"a\u0085b\u007fc\u009b2Jd\u202ee\u2066f\u2028g\u061ch\u200ei","safe":")" + safeName + R"("})";

// Failures come back as marker strings, so a broken document shows up as a failed comparison. The
// name is copied into an owned string before parsed goes out of scope.
std::string nameOf(std::string_view text) {
    const auto parsed = support::json::document::parse(text);
    if (!parsed) return "(invalid)";
    const auto name = parsed->root().member("name");
    return name ? std::string(name->string()) : "(missing)";
}

TEST(RenderRaw, ToATerminalUnsafeCharactersAreEscapedToAPipeTheBodyIsExact) {
    const std::string compactBody = R"({"name":")" + unsafeName + R"(","safe":")" + safeName + R"("})";
    const std::string spacedBody = "{ \"name\" : \"" + unsafeName + "\" ,\n \"safe\" : \"" + safeName + "\" }";
    const support::json::node built = support::json::node::record({{"name", unsafeName}, {"safe", safeName}});
    struct documentCase {
        std::string name;
        jsonValue document;
        std::string piped;  // what a pipe gets, line break included
    };
    // Each case reaches render with different knowledge of the text: known compact, checked but
    // spaced, not checked, and not text at all. On a terminal they must all print the same line.
    const std::vector<documentCase> cases = {
        {"compact body", rawDocument{.text = compactBody, .checked = true, .compact = true}, compactBody + "\n"},
        {"spaced body", rawDocument{.text = spacedBody, .checked = true}, compactBody + "\n"},
        {"unchecked body", rawDocument{.text = spacedBody}, compactBody + "\n"},
        {"written document", built, support::json::toString(built) + "\n"},
    };
    for (const auto& c : cases) {
        testApp terminal;
        terminal.a.resolvedFormat = outputFormat::json;
        terminal.a.terminal = true;
        ASSERT_TRUE(render(terminal.a, c.document, view{}).has_value()) << c.name;
        EXPECT_EQ(terminal.out->text(), escapedDocument + "\n") << c.name;
        // Escaping may change the spelling but not the content, so reading the output back has to
        // give the original name.
        EXPECT_EQ(nameOf(terminal.out->text()), unsafeName) << c.name << ": the same value";

        testApp pipe;
        pipe.a.resolvedFormat = outputFormat::json;
        ASSERT_TRUE(render(pipe.a, c.document, view{}).has_value()) << c.name;
        EXPECT_EQ(pipe.out->text(), c.piped) << c.name;
    }
}

TEST(RenderRaw, TerminalSafeLeavesEscapesAndSafeTextAlone) {
    // Existing escapes pass through without being escaped twice. In the second case the new escape
    // follows a backslash pair, giving three backslashes before u0085 that still read as a pair
    // and an escape. The third puts U+2069, the last isolate control, beside U+206A, which stays.
    // The fourth shows that member names are covered too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(["\u0085","\\","\"\u202e"])", R"(["\u0085","\\","\"\u202e"])"},
        {"[\"\\\\\u0085\"]", R"(["\\\u0085"])"},
        {"\"\u00ff\u0100\u07ff\u0800\u2069\u206a\"", "\"\u00ff\u0100\u07ff\u0800\\u2069\u206a\""},
        {"{\"\u009f\":1}", R"({"\u009f":1})"},
        {"[1,true,null]", "[1,true,null]"},
    };
    for (const auto& [document, safe] : cases) EXPECT_EQ(support::json::terminalSafe(document), safe) << document;
}

}  // namespace
}  // namespace brevanta::cli
