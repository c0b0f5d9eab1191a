#include <gtest/gtest.h>

#include "cli/api/error_output.hpp"
#include "cli/api/problem.hpp"
#include "cli/app/errors.hpp"
#include "integration/stream/stream_fixture.hpp"
#include "live/reads/stream_discovery.hpp"

namespace brevanta::testing {
namespace {

using findStreamRead = streamTest;

constexpr std::string_view matched = R"({"source_id":1007,"source_fixture_id":"NG-123456","state":"matched"})";

std::string doubted(std::string_view sentence) {
    return "No verified WebSocket stream for this fixture. " + std::string(sentence);
}

TEST_F(findStreamRead, TheOneVerifiedStream) {
    const auto found = discover(row, grants);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->Namespace, "brevanta_regional");
    EXPECT_EQ(found->SourceID, "1007");
    EXPECT_EQ(found->FixtureID, "8010001");
    EXPECT_EQ(found->SourceFixtureID, "NG-123456");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].target, "/v1/account/coverage?view=stream");
    EXPECT_EQ(requests[0].headers.get("X-API-Key"), streamKey);
}

TEST_F(findStreamRead, DoubtsAboutTheFixtureEndBeforeAnyRequest) {
    struct doubtCase {
        std::string name;
        std::vector<std::string> features;
        std::string original;
        std::function<void(cli::fixtureRow&)> bend;
        std::string message;
    };
    const std::string grant = doubted("This workspace has no WebSocket odds grant.");
    const std::string identity = doubted("The fixture has no confirmed canonical identity.");
    const std::string binding = doubted("The fixture has no confirmed source binding.");
    const auto withBindings = [](std::string_view bindings) {
        return R"({"fixture":{"id":8010001,"sport_id":1},"bindings":[)" + std::string(bindings) + "]}";
    };
    const auto keep = [](cli::fixtureRow&) {};
    const std::vector<doubtCase> cases = {
        {"websocket without odds", {"websocket", "fixtures"}, original, keep, grant},
        {"odds without websocket", {"odds"}, original, keep, grant},
        {"a feature in capitals", {"WebSocket", "odds"}, original, keep, grant},
        {"no features", {}, original, keep, grant},
        {"another fixture ID in the record",
         {"websocket", "odds"},
         withBindings(matched),
         [](cli::fixtureRow& r) { r.ID = "8010002"; },
         identity},
        {"no start time", {"websocket", "odds"}, original, [](cli::fixtureRow& r) { r.StartsAt.reset(); }, identity},
        {"no source ID", {"websocket", "odds"}, original, [](cli::fixtureRow& r) { r.SourceID = {}; }, identity},
        {"no sport in the record", {"websocket", "odds"}, R"({"fixture":{"id":8010001},"bindings":[]})", keep, identity},
        {"an ID that is a string", {"websocket", "odds"}, R"({"fixture":{"id":"8010001","sport_id":1}})", keep, identity},
        {"a record that is no object", {"websocket", "odds"}, "[]", keep, identity},
        {"no record", {"websocket", "odds"}, "", keep, identity},
        {"no binding", {"websocket", "odds"}, withBindings(""), keep, binding},
        {"two bindings that disagree",
         {"websocket", "odds"},
         withBindings(std::string(matched) + R"(,{"source_id":1007,"source_fixture_id":"NG-9","state":"source_local"})"),
         keep,
         binding},
        {"a binding of another source",
         {"websocket", "odds"},
         withBindings(R"({"source_id":1004,"source_fixture_id":"1","state":"matched"})"),
         keep,
         binding},
        {"a binding only proposed",
         {"websocket", "odds"},
         withBindings(R"({"source_id":1007,"source_fixture_id":"NG-1","state":"proposed"})"),
         keep,
         binding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cli::accessRecord g;
        g.Features = c.features;
        cli::fixtureRow r = row;
        r.Original = c.original;
        c.bend(r);
        const auto found = discover(r, g);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().message(), c.message);
        EXPECT_TRUE(found.error().contains(live::noVerifiedStream()));
        EXPECT_FALSE(found.error() == live::noVerifiedStream());
    }
    EXPECT_EQ(server.requestCount(), 0U);
}

TEST_F(findStreamRead, TwoAgreeingBindingsAreOne) {
    original = R"({"fixture":{"id":8010001,"sport_id":1},"bindings":[)" + std::string(matched) +
               R"(,{"source_id":1007,"source_fixture_id":"NG-123456","state":"source_local"},)"
               R"({"source_id":1004,"source_fixture_id":"15000001","state":"matched"}]})";
    row.Original = original;
    const auto found = discover(row, grants);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->SourceFixtureID, "NG-123456");
}

TEST_F(findStreamRead, TheReportsEntriesDecide) {
    struct reportCase {
        std::string name;
        std::vector<std::string> entries;
        std::string namespaceFound;  // empty: the bare noVerifiedStream
        std::string message;         // of a failure other than the bare one
    };
    const std::string start = "2025-03-07T20:00:00Z";
    const std::vector<reportCase> cases = {
        {"an alias and its canonical name are one stream",
         {discoveryEntry("kambi"), discoveryEntry("brevanta_regional"), discoveryEntry("brevanta_kambi")},
         "brevanta_regional",
         ""},
        {"two streams",
         {discoveryEntry("brevanta_live"), discoveryEntry("brevanta_pinnacle")},
         "",
         doubted("Multiple namespaces match.")},
        {"an alias of another stream",
         {discoveryEntry("pilot"), discoveryEntry("kambi")},
         "",
         doubted("Multiple namespaces match.")},
        {"a start one second later", {discoveryEntry("kambi", "2025-03-07T20:00:01Z")}, "", ""},
        {"the same instant written with an offset",
         {discoveryEntry("kambi", "2025-03-07T21:00:00+01:00")},
         "brevanta_regional",
         ""},
        {"no start time", {discoveryEntry("kambi", "0001-01-01T00:00:00Z")}, "", ""},
        {"no namespace", {discoveryEntry("")}, "", ""},
        {"another binding",
         {discoveryEntry("kambi", start, R"({"source_id":1007,"source_fixture_id":"NG-1","state":"matched"})")},
         "",
         ""},
        {"a binding only proposed",
         {discoveryEntry("kambi", start, R"({"source_id":1007,"source_fixture_id":"NG-123456","state":"proposed"})")},
         "",
         ""},
        {"a candidate among others",
         {discoveryEntry("brevanta_live", "2025-03-07T20:00:01Z"),
          discoveryEntry("velmor_pinnacle", start, R"({"source_id":1004,"source_fixture_id":"1","state":"matched"})"),
          discoveryEntry("velmor_kambi")},
         "brevanta_regional",
         ""},
        {"an entry of another fixture",
         {R"({"namespace":"kambi","fixture":{"fixture":{"id":8010002,"sport_id":1,"start_ts":"2025-03-07T20:00:00Z"},"bindings":[)" +
          std::string(matched) + "]}}"},
         "",
         ""},
        {"an entry of another sport",
         {R"({"namespace":"kambi","fixture":{"fixture":{"id":8010001,"sport_id":2,"start_ts":"2025-03-07T20:00:00Z"},"bindings":[)" +
          std::string(matched) + "]}}"},
         "",
         ""},
        {"no entries", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string entries;
        for (const auto& e : c.entries) entries += (entries.empty() ? "" : ",") + e;
        answerDiscovery("[" + entries + "]");
        const auto found = discover(row, grants);
        if (!c.namespaceFound.empty()) {
            ASSERT_TRUE(found) << found.error().message();
            EXPECT_EQ(found->Namespace, c.namespaceFound);
        } else if (!c.message.empty()) {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().message(), c.message);
            EXPECT_TRUE(found.error().contains(live::noVerifiedStream()));
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error(), live::noVerifiedStream());
            EXPECT_EQ(found.error().message(), "No verified WebSocket stream for this fixture");
        }
    }
}

TEST_F(findStreamRead, ReadAndParseFailuresComeBackUnchanged) {
    server.answer("/v1/account/coverage", problemAnswer(403, "scope_not_granted", "No stream view for this workspace."));
    auto found = discover(row, grants);
    ASSERT_FALSE(found);
    ASSERT_NE(found.error().find<cli::problem>(), nullptr);
    EXPECT_EQ(found.error().find<cli::problem>()->Status, 403);
    EXPECT_FALSE(found.error().contains(live::noVerifiedStream()));
    EXPECT_EQ(cli::exitCode(found.error()), 3);

    for (const std::string body :
         {R"({"data":[],"missing":[],"meta":{}})", R"({"data":[{"fixtures":{}}],"missing":[],"meta":{}})",
          R"({"data":[null],"missing":[],"meta":{}})"}) {
        server.answer("/v1/account/coverage", jsonAnswer(200, body));
        found = discover(row, grants);
        ASSERT_FALSE(found) << body;
        EXPECT_EQ(found.error().message(), "the API returned an invalid account page") << body;
        EXPECT_FALSE(found.error().contains(live::noVerifiedStream())) << body;
    }
}

TEST_F(findStreamRead, NothingIsCached) {
    ASSERT_TRUE(discover(row, grants));
    answerDiscovery("[]");
    const auto again = discover(row, grants);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), live::noVerifiedStream());
    EXPECT_EQ(server.requestCount(), 2U);
}

}  // namespace
}  // namespace brevanta::testing
