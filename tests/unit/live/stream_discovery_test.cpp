/*
 * Checks the steps that lead from a discovery report to a stream subscription: mapping namespace
 * aliases to one canonical name, picking the source's own fixture ID from a list of bindings, and
 * decoding the report itself. The first two are plain functions of their arguments and answer
 * doubtful input with the input itself or an empty string. Decoding can fail as a whole.
 */
#include "live/reads/stream_discovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevanta::live {
namespace {

TEST(StreamDiscovery, CanonicalNamespaces) {
    struct alias {
        std::string given;
        std::string canonical;
    };
    // Aliases match exactly, so "Kambi" and "kambi " with a trailing space come back unchanged,
    // like any unknown name. Canonical names map to themselves, which makes it harmless to convert
    // a name twice.
    const std::vector<alias> cases = {
        {"pilot", "brevanta_live"},
        {"velmor_live", "brevanta_live"},
        {"kambi", "brevanta_regional"},
        {"regional", "brevanta_regional"},
        {"velmor_kambi", "brevanta_regional"},
        {"brevanta_kambi", "brevanta_regional"},
        {"velmor_pinnacle", "brevanta_pinnacle"},
        {"brevanta_live", "brevanta_live"},
        {"brevanta_regional", "brevanta_regional"},
        {"brevanta_pinnacle", "brevanta_pinnacle"},
        {"Kambi", "Kambi"},
        {"kambi ", "kambi "},
        {"", ""},
        {"somewhere_else", "somewhere_else"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonicalStreamNamespace(c.given), c.canonical) << c.given;
}

// Only bindings of the wanted source in the state "matched" or "source_local" count, and those
// have to agree. NG-1 matched and NG-2 proposed gives NG-1, but with both matched the answer is
// empty, not the first one found. Source IDs are compared as text, so "01007" is not "1007".
TEST(StreamDiscovery, BindingIDTakesTheConfirmedBindingsOfOneSource) {
    struct bindingCase {
        std::string name;
        std::vector<fixtureBinding> bindings;
        std::string expected;
    };
    const std::vector<bindingCase> cases = {
        {"none", {}, ""},
        {"one matched", {{"1007", "NG-1", "matched"}}, "NG-1"},
        {"one local to the source", {{"1007", "NG-1", "source_local"}}, "NG-1"},
        {"only proposed", {{"1007", "NG-1", "proposed"}}, ""},
        {"a state in capitals", {{"1007", "NG-1", "Matched"}}, ""},
        {"another source", {{"1004", "15000001", "matched"}}, ""},
        {"two that agree", {{"1007", "NG-1", "matched"}, {"1007", "NG-1", "source_local"}}, "NG-1"},
        {"two that disagree", {{"1007", "NG-1", "matched"}, {"1007", "NG-2", "matched"}}, ""},
        {"a disagreement that is only proposed", {{"1007", "NG-1", "matched"}, {"1007", "NG-2", "proposed"}}, "NG-1"},
        {"others around it",
         {{"1004", "15000001", "matched"}, {"1007", "NG-1", "matched"}, {"1012", "MRD1", "source_local"}},
         "NG-1"},
        {"a disagreement after an agreement",
         {{"1007", "NG-1", "matched"}, {"1007", "NG-1", "matched"}, {"1007", "NG-3", "matched"}},
         ""},
        {"a source ID with other digits", {{"01007", "NG-1", "matched"}}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(bindingID(c.bindings, "1007"), c.expected) << c.name;
}

// Member names match in any case, unknown members are skipped, and numeric IDs are read into text,
// so 8010001 becomes "8010001".
TEST(StreamDiscovery, TheReportDecodesUnderTheReadingRules) {
    const auto doc = support::json::document::parse(
        R"({"Fixtures":[{"namespace":"kambi","fixture":{"FIXTURE":{"id":8010001,"sport_id":1,"start_ts":"2025-03-07T18:30:00Z"},)"
        R"("bindings":[{"source_id":1007,"source_fixture_id":"NG-1","state":"matched"},null]},"unknown":true},null]})");
    ASSERT_TRUE(doc);
    streamDiscovery report;
    auto text = cli::recordText::borrowing(doc->text());
    ASSERT_TRUE(decodeRecord(doc->root(), report, text));
    ASSERT_EQ(report.Fixtures.size(), 2U);
    const discoveryEntry& entry = report.Fixtures.front();
    EXPECT_EQ(entry.Namespace, "kambi");
    EXPECT_EQ(entry.FixtureID, "8010001");
    EXPECT_EQ(entry.SportID, "1");
    EXPECT_EQ(support::utc(entry.StartsAt), "2025-03-07T18:30:00Z");
    // The null in the list still takes a place as an empty binding, as the null entry in Fixtures
    // does, so the sizes count both.
    ASSERT_EQ(entry.Bindings.size(), 2U);
    EXPECT_EQ(entry.Bindings.front().SourceFixtureID, "NG-1");
    EXPECT_TRUE(report.Fixtures.back().Namespace.empty());

    // The ID is a string here where the report has to have a number. The whole record is refused,
    // not just that field.
    const auto wrong = support::json::document::parse(R"({"fixtures":[{"fixture":{"fixture":{"id":"8010001"}}}]})");
    ASSERT_TRUE(wrong);
    streamDiscovery refused;
    EXPECT_FALSE(decodeRecord(wrong->root(), refused, text));
}

}  // namespace
}  // namespace brevanta::live
