#include <gtest/gtest.h>

#include "cli/render.hpp"
#include "harness/test_app.hpp"

namespace brevanta::cli {
namespace {

using testing::testApp;

// A checked body is only squeezed; it must come out exactly as the full compaction
// of the JSON writer makes it.
TEST(RenderRaw, CheckedBodiesMatchTheCompaction) {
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
        t.a.format = "json";
        ASSERT_TRUE(render(t.a, rawDocument{.text = document, .checked = true}, view{}).has_value());
        EXPECT_EQ(t.out->text(), *expected + "\n") << document;

        // What the index says of the body decides whether it is printed as it is.
        const auto parsed = support::json::document::parse(document);
        ASSERT_TRUE(parsed.has_value()) << document;
        EXPECT_EQ(parsed->compact(), *expected == document) << document;
        testApp known;
        known.a.format = "json";
        const rawDocument raw{.text = document, .checked = true, .compact = parsed->compact()};
        ASSERT_TRUE(render(known.a, raw, view{}).has_value());
        EXPECT_EQ(known.out->text(), *expected + "\n") << document;
    }
}

}  // namespace
}  // namespace brevanta::cli
