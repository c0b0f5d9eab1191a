/*
 * Runs the catalogue commands end to end against a local test server and checks exit code, stdout,
 * stderr and the requests that went out. The fixture's constructor saves a key and sets an account
 * answer, a test then sets the catalogue body, and t.run executes one command line. In the
 * ordinary path a command checks the workspace at /v1/account first and then fetches
 * /catalogue/v1, so the order of recorded paths is part of what is tested. Answers have to be set
 * before the run that should see them.
 */
#include "cli/commands/catalogue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/auth/workspace.hpp"
#include "service_fixture.hpp"

namespace brevanta::cli {
namespace {

using ::testing::HasSubstr;
using testing::serviceTest;

// Both lists are pasted in as raw JSON, so a caller must pass valid array text. The time carries a
// +01:00 offset on purpose: 20:00 there has to come out as 19:00:00Z in the outputs.
std::string catalogueBody(std::string_view sports, std::string_view bookmakers,
                          std::string_view schema = "brevanta-catalogue.v1") {
    return R"({"revision":"r42","updatedAt":"2025-03-07T20:00:00+01:00","document":{"schema":")" + std::string(schema) +
           R"(","sports":)" + std::string(sports) + R"(,"bookmakers":)" + std::string(bookmakers) + "}}";
}

// Of these five entries, football and basketball survive. Golf is active but unnamed and is
// dropped without an error, whereas an unnamed active football is refused in
// BadDocumentsEndInTheirMessage. The second tennis repeats an id and has an empty name, which does
// no harm because it is inactive.
constexpr std::string_view sports = R"([{"id":"football","name":"Football","status":"live","active":true},)"
                                    R"({"id":"golf","active":true},)"
                                    R"({"id":"tennis","name":"Tennis","status":"beta","active":false},)"
                                    R"({"id":"tennis","name":"","active":false},)"
                                    R"({"id":"basketball","name":"Basketball","status":"live","active":true}])";

// The number 17 and the text "17" are separate entries and both stay. The third has an empty name
// but is inactive, so it is left out rather than refused. The last uses the first one's
// collectorId as its own id, which must not merge them: four entries go in, three come out.
constexpr std::string_view books =
    R"([{"id":17,"name":"Pinnacle","collectorId":"pinnacle","region":"EU","active":true},)"
    R"({"id":"17","name":"Pinnacle mirror","collectorId":"pinnacle-m","region":"EU","active":true},)"
    R"({"id":0,"name":"","active":false},)"
    R"({"id":"pinnacle","name":"Alias","collectorId":"alias","region":"","active":true}])";

class CatalogueCommands : public serviceTest {
protected:
    CatalogueCommands() {
        saveKey("brv_saved_key");
        answerIdentity();
    }
    // Setting a new body replaces the previous one, which lets a single test go through several
    // documents.
    void answerCatalogue(std::string body) { server.answer("/catalogue/v1", testing::jsonAnswer(200, std::move(body))); }
};

TEST_F(CatalogueCommands, SportsShowsActiveSupportedOnes) {
    answerCatalogue(catalogueBody(sports, "[]"));
    auto r = t.run({"catalogue", "sports", "-o", "tsv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Sport\tSport ID\tStatus\nFootball\tfootball\tlive\nBasketball\tbasketball\tlive\n");
    // The revision note goes to stderr, so that the tsv on stdout holds nothing but the header and
    // rows.
    EXPECT_EQ(r.err, "Catalogue revision r42 · 2025-03-07T19:00:00Z\n");
    // The workspace is checked with the key; the catalogue goes without a credential.
    ASSERT_EQ(paths(), (std::vector<std::string>{"/v1/account", "/catalogue/v1"}));
    // Index 1 is the catalogue request because the account check is index 0; the assertion on the
    // paths above guards this access.
    const auto catalogue = server.requests().at(1);
    EXPECT_FALSE(catalogue.headers.contains("X-API-Key"));
    EXPECT_FALSE(catalogue.headers.contains("Authorization"));

    r = t.run({"catalogue", "sports", "-o", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              R"({"schema":"brevanta.cli.catalogue.v1","revision":"r42","updated_at":"2025-03-07T19:00:00Z","kind":"sports",)"
              R"("data":[{"id":"football","name":"Football","status":"live","active":true},)"
              R"({"id":"basketball","name":"Basketball","status":"live","active":true}]})"
              "\n");
}

// The tsv prints 17 and "17" alike, while the JSON must keep the number a number and the text a
// text. Alias has an empty region, hence the two tabs in a row before its slug.
TEST_F(CatalogueCommands, BookmakerIDsShownAsTextKeptAsSent) {
    answerCatalogue(catalogueBody("[]", books));
    auto r = t.run({"catalogue", "bookmakers", "-o", "tsv", "--wide"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Bookmaker\tCatalogue ID\tRegion\tWebsite slug\nPinnacle\t17\tEU\tpinnacle\nPinnacle mirror\t17\tEU\tpinnacle-m\n"
              "Alias\tpinnacle\t\talias\n");
    r = t.run({"catalogue", "bookmakers", "-o", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              R"({"schema":"brevanta.cli.catalogue.v1","revision":"r42","updated_at":"2025-03-07T19:00:00Z","kind":"bookmakers",)"
              R"("data":[{"id":17,"name":"Pinnacle","collectorId":"pinnacle","region":"EU","active":true},)"
              R"({"id":"17","name":"Pinnacle mirror","collectorId":"pinnacle-m","region":"EU","active":true},)"
              R"({"id":"pinnacle","name":"Alias","collectorId":"alias","region":"","active":true}]})"
              "\n");
}

TEST_F(CatalogueCommands, EmptyListsRenderTheEmptyText) {
    answerCatalogue(catalogueBody("[]", "[]"));
    auto r = t.run({"catalogue", "sports", "-o", "table"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("No active entries in this revision."));
    EXPECT_THAT(
        r.out,
        HasSubstr("Catalogue entries describe the published product. Use account coverage to check access and availability."));
    // The table has the revision line on stdout, unlike the tsv, where it goes to stderr.
    EXPECT_THAT(r.out, HasSubstr("Catalogue revision r42 · 2025-03-07T19:00:00Z"));
    r = t.run({"catalogue", "bookmakers", "-o", "json"});
    EXPECT_THAT(r.out, HasSubstr(R"("kind":"bookmakers","data":[]})"));
}

// The first three documents break a rule for the whole document (wrong schema, missing bookmakers,
// null bookmakers) and fail for both kinds. The last two have one bad entry and fail just for the
// kind that lists it.
TEST_F(CatalogueCommands, BadDocumentsEndInTheirMessage) {
    const std::string revision = "the live catalogue returned an invalid revision";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {catalogueBody("[]", "[]", "brevanta-catalogue.v2"), revision},
        {R"({"revision":"r42","updatedAt":"2025-03-07T20:00:00Z","document":{"schema":"brevanta-catalogue.v1","sports":[]}})",
         revision},
        {R"({"revision":"r42","updatedAt":"2025-03-07T20:00:00Z","document":{"schema":"brevanta-catalogue.v1","sports":[],"bookmakers":null}})",
         revision},
        {catalogueBody(R"([{"id":"football","name":"","active":true}])", "[]"), "the live catalogue returned an unnamed sport"},
        {catalogueBody("[]", R"([{"id":1.5,"name":"Half","active":true}])"), "the live catalogue returned an invalid bookmaker"},
    };
    for (const auto& [body, message] : cases) {
        answerCatalogue(body);
        const auto r = t.run({"catalogue", "bookmakers", "-o", "json"});
        const auto s = t.run({"catalogue", "sports", "-o", "table"});
        // For the unnamed sport, the sports run ends with code 6 and the bookmakers run with 0.
        // For the id 1.5 it is the other way round.
        if (message != revision) {
            // Each rule belongs to its own kind.
            EXPECT_EQ((message.find("sport") != std::string::npos ? s : r).code, 6) << body;
            EXPECT_EQ((message.find("sport") != std::string::npos ? s : r).err, message + "\n") << body;
            EXPECT_EQ((message.find("sport") != std::string::npos ? r : s).code, 0) << body;
            continue;
        }
        EXPECT_EQ(r.code, 6) << body;
        EXPECT_EQ(r.out, "") << body;
        EXPECT_EQ(r.err, message + "\n") << body;
        EXPECT_EQ(s.out, "") << body;
        EXPECT_EQ(s.err, message + "\n") << body;
    }
}

TEST_F(CatalogueCommands, RefusedBeforeAnyCatalogueRequestWithoutAWorkspace) {
    answerCatalogue(catalogueBody(sports, books));
    // Nobody signed in.
    t.a.credentials = std::make_shared<testing::memoryCredentials>();
    for (const std::string kind : {"sports", "bookmakers"}) {
        const auto r = t.run({"catalogue", kind});
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "sign in with brevanta auth browser, or connect an API key with brevanta auth login\n");
    }
    // Counted before the second half sends its account check; the whole history must still be
    // empty here, so not even that check went out.
    EXPECT_EQ(server.requestCount(), 0U);

    // An inactive workspace: only the check is sent.
    t.a.credentials = store;
    // Replaces the active workspace set by the constructor. The key is valid again by now, so the
    // refusal comes from the status alone.
    answerIdentity(R"({"id":"ws-1","status":"closed"})");
    const auto r = t.run({"catalogue", "sports"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "this workspace is not active. Sign in to an active workspace\n");
    EXPECT_EQ(paths(), std::vector<std::string>{"/v1/account"});
}

TEST_F(CatalogueCommands, VerifiedWorkspaceOfTheAppSkipsTheCheck) {
    // With a workspace already on the app, the account request drops out and the catalogue request
    // is the sole one recorded.
    t.a.workspace = std::make_shared<const verifiedWorkspace>(verifiedWorkspace{.name = "Acme"});
    answerCatalogue(catalogueBody(sports, books));
    const auto r = t.run({"catalogue", "sports", "-o", "tsv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(paths(), std::vector<std::string>{"/catalogue/v1"});
}

}  // namespace
}  // namespace brevanta::cli
