/*
 * Tests of the directory of bookmakers and sports open to a workspace, built from three reads: the
 * entitlements, the data-access report and the public catalogue. Grants come from the
 * entitlements, the report and, in a browser session, two headers on the report's answer; the
 * catalogue then decides which of them can be offered, and in what order. The test class scripts a
 * good answer for each read, so a test replaces only those it is about, before it calls load().
 * The last tests hold answers back to fix their order or to cancel the reads midway.
 */
#include "live/reads/live_directory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <string>
#include <vector>

#include "harness/answer_turns.hpp"
#include "live_fixture.hpp"

namespace brevanta::live {
namespace {

using ::testing::ElementsAre;
using testing::jsonAnswer;
using testing::liveServiceTest;
using testing::problemAnswer;
using testing::recordPage;

constexpr std::string_view dataAccessPath = "/v1/account/data-access";

// Both arguments are pasted in as raw JSON arrays. The schema text matters: a document with
// another one is refused, as CatalogueProblems shows.
std::string catalogueBody(std::string_view sports, std::string_view bookmakers) {
    return R"({"revision":"r7","updatedAt":"2025-03-07T18:00:00Z","document":{"schema":"brevanta-catalogue.v1","sports":)" +
           std::string(sports) + R"(,"bookmakers":)" + std::string(bookmakers) + "}}";
}

// Golf is active but unknown to the program; basketball is inactive and unnamed.
constexpr std::string_view sports = R"([{"id":"football","name":"Football","status":"live","active":true},)"
                                    R"({"id":"golf","name":"Golf","status":"live","active":true},)"
                                    R"({"id":"tennis","name":"Tennis","status":"beta","active":true},)"
                                    R"({"id":"basketball","name":"","active":false},)"
                                    R"({"id":"cricket","name":"Cricket","status":"live","active":true}])";

// The ids come in different forms: an alias that the directory turns into 4, plain numbers, and a
// number written as text. Bookmaker 17 is inactive and 21 has no name, so neither can be offered
// even when granted.
constexpr std::string_view books = R"([{"id":"pinnacle","name":"Pinnacle","region":"EU","active":true},)"
                                   R"({"id":7,"name":"Northgate","region":"UK","active":true},)"
                                   R"({"id":"12","name":"Meridian","region":"US","active":true},)"
                                   R"({"id":17,"name":"Copperline","region":"AU","active":false},)"
                                   R"({"id":21,"name":"","region":"EU","active":true},)"
                                   R"({"id":"0","name":"Zero","region":"EU","active":true},)"
                                   R"({"id":40,"name":"Vantage","region":"EU","active":true}])";

std::string entitlements(std::string_view members) { return recordPage("{" + std::string(members) + "}"); }

std::string dataAccess(std::string_view pairs, std::string_view purchased = R"({"books":[]})") {
    return recordPage(R"({"pairs":)" + std::string(pairs) + R"(,"purchased":)" + std::string(purchased) + "}");
}

sandbox::serverResponse withHeaders(sandbox::serverResponse response, std::string_view oddsPairs, std::string_view fixturePairs) {
    if (!oddsPairs.empty()) response.headers.set("X-Brevanta-Internal-Odds-Pairs", std::string(oddsPairs));
    if (!fixturePairs.empty()) response.headers.set("X-Brevanta-Internal-Fixture-Pairs", std::string(fixturePairs));
    return response;
}

std::vector<std::string> ids(const std::vector<liveChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.id);
    return out;
}

class LiveDirectoryRead : public liveServiceTest {
protected:
    // The defaults give a valid directory with no grants, so whatever a test sees offered comes
    // from its own answers.
    LiveDirectoryRead() {
        answerEntitlements(R"("max_page_size":50)");
        answerDataAccess(dataAccess("[]"));
        answerCatalogue(catalogueBody(sports, books));
    }
    void answerEntitlements(std::string_view members) {
        server.answer(std::string(cli::entitlementsPath), jsonAnswer(200, entitlements(members)));
    }
    void answerDataAccess(std::string body, std::string_view oddsPairs = {}, std::string_view fixturePairs = {}) {
        server.answer(std::string(dataAccessPath), withHeaders(jsonAnswer(200, std::move(body)), oddsPairs, fixturePairs));
    }
    void answerCatalogue(std::string body) { server.answer("/catalogue/v1", jsonAnswer(200, std::move(body))); }
    support::result<liveDirectory> load() { return loadLiveDirectory(t.a, support::backgroundContext()); }
    // The sports the directory offers at each bookmaker, as "book:sport" texts.
    static std::vector<std::string> offered(const liveDirectory& d) {
        std::vector<std::string> out;
        // Books and sports are walked in the directory's own order, so comparing the result also
        // checks the order. at() throws for a listed book that has no sports entry.
        for (const auto& book : d.books) {
            for (const auto& sport : d.sports.at(book.id)) out.push_back(book.id + ":" + sport.id);
        }
        return out;
    }
};

TEST_F(LiveDirectoryRead, BuildsTheDirectoryFromTheThreeReads) {
    // The results place the test clock at 18:30:00: the review for 12 ends one second later and
    // still grants, while the one for 40 ends at that moment and does not. Bookmaker 7 gets
    // football through the standing list, apart from the report.
    answerEntitlements(R"("max_page_size":50,"standing_current_football":["7"],"temporary_football_reviews":[)"
                       R"({"use":"current_odds","books":["12"],"state":"active","valid_until":"2025-03-07T18:30:01Z"},)"
                       R"({"use":"current_odds","books":["40"],"state":"active","valid_until":"2025-03-07T18:30:00Z"}])");
    // Several grants here lead nowhere: golf is not a supported sport, 17 is inactive in the
    // catalogue, the empty book names nobody and 33 is not in the catalogue.
    answerDataAccess(dataAccess(R"([{"book":"pinnacle","sports":["football","tennis","golf"]},)"
                                R"({"book":"7","sports":["cricket"]},{"book":"17","sports":["football"]},)"
                                R"({"book":"","sports":["football"]},{"book":"33","sports":["golf"]}])",
                                R"({"books":["4","7"]})"));
    const auto d = load();
    ASSERT_TRUE(d) << d.error().message();

    EXPECT_THAT(d->publishedSports,
                ElementsAre(liveChoice{"football", "Football", "live"}, liveChoice{"tennis", "Tennis", "beta"},
                            liveChoice{"cricket", "Cricket", "live"}));
    EXPECT_THAT(d->books, ElementsAre(liveChoice{"4", "Pinnacle", "EU"}, liveChoice{"7", "Northgate", "UK"},
                                      liveChoice{"12", "Meridian", "US"}));
    // Sports follow the catalogue's order, whatever order the grants came in.
    EXPECT_THAT(offered(*d), ElementsAre("4:football", "4:tennis", "7:football", "7:cricket", "12:football"));
    EXPECT_EQ(d->sports.size(), 3u);
    // Only offered bookmakers are counted, so football gives 3 for 4, 7 and 12, and the grant at
    // 17 adds nothing.
    EXPECT_EQ(d->booksPerSport,
              (std::map<std::string, std::int64_t, std::less<>>{{"football", 3}, {"tennis", 1}, {"cricket", 1}}));
    EXPECT_TRUE(d->fixtureOnly.empty());
    EXPECT_EQ(d->grants.MaxPageSize, 50);
    EXPECT_EQ(d->grants.StandingCurrentFootball, std::vector<std::string>{"7"});
    EXPECT_EQ(d->purchased, 2);
    EXPECT_TRUE(d->hasAccess);

    // The account reads carry the key; the public catalogue carries nothing.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The requests are told apart by path, so the check does not depend on the order in which they
    // arrived.
    for (const auto& r : requests) {
        const bool account = r.path() != "/catalogue/v1";
        EXPECT_EQ(r.headers.contains("X-API-Key"), account) << r.target;
        EXPECT_FALSE(r.headers.contains("Authorization")) << r.target;
    }
}

TEST_F(LiveDirectoryRead, PageCapacityBounds) {
    // The capacity has to be a JSON number from 1 to 100, both included. A missing value or the
    // text "50" fails the whole directory; no default page size is put in its place.
    const struct {
        std::string members;
        bool accepted;
    } cases[] = {
        {R"("max_page_size":1)", true},     {R"("max_page_size":100)", true}, {R"("max_page_size":0)", false},
        {R"("max_page_size":101)", false},  {R"("max_page_size":-5)", false}, {R"("features":["x"])", false},
        {R"("max_page_size":"50")", false},
    };
    for (const auto& c : cases) {
        answerEntitlements(c.members);
        const auto d = load();
        EXPECT_EQ(d.has_value(), c.accepted) << c.members;
        if (!d) {
            EXPECT_EQ(d.error().message(), "Workspace returned invalid fixture page capacity.") << c.members;
        }
    }
    server.answer(std::string(cli::entitlementsPath), jsonAnswer(200, R"({"data":[],"missing":[],"meta":{}})"));
    const auto d = load();
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "Workspace returned invalid fixture page capacity.");
}

TEST_F(LiveDirectoryRead, DataAccessReportNeedsBothLists) {
    // Both lists may be empty, but they have to be there: absent, null and the wrong type are
    // refused alike. A book in the report must be text, so the number 4 fails here although the
    // catalogue may use numbers for its ids.
    const struct {
        std::string body;
        bool accepted;
    } cases[] = {
        {recordPage(R"({"pairs":[],"purchased":{"books":[]}})"), true},
        {recordPage(R"({"purchased":{"books":[]}})"), false},
        {recordPage(R"({"pairs":null,"purchased":{"books":[]}})"), false},
        {recordPage(R"({"pairs":[]})"), false},
        {recordPage(R"({"pairs":[],"purchased":null})"), false},
        {recordPage(R"({"pairs":[],"purchased":{}})"), false},
        {recordPage(R"({"pairs":[],"purchased":{"books":null}})"), false},
        {recordPage(R"({"pairs":{},"purchased":{"books":[]}})"), false},
        {recordPage(R"({"pairs":[{"book":4,"sports":[]}],"purchased":{"books":[]}})"), false},
        {R"({"data":[],"missing":[],"meta":{}})", false},
    };
    for (const auto& c : cases) {
        answerDataAccess(c.body);
        const auto d = load();
        EXPECT_EQ(d.has_value(), c.accepted) << c.body;
        if (!d) {
            EXPECT_EQ(d.error().message(), "Workspace returned an invalid data-access report.") << c.body;
        }
    }
}

TEST_F(LiveDirectoryRead, NoGrantsIsAnEmptyDirectoryWithoutError) {
    // The default answers are used as they stand. Having nothing granted is a valid state, which
    // the caller tells from a failure by hasAccess being false on a success.
    const auto d = load();
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_TRUE(d->books.empty());
    EXPECT_TRUE(d->sports.empty());
    EXPECT_TRUE(d->booksPerSport.empty());
    // The published sports come from the catalogue alone, so they are listed without a grant.
    EXPECT_EQ(d->publishedSports.size(), 3u);
    EXPECT_FALSE(d->hasAccess);
    EXPECT_EQ(d->purchased, 0);
}

TEST_F(LiveDirectoryRead, TemporaryReviewsGrantOnlyWhileValid) {
    // A review grants only if its use is current_odds, its state is active and its end lies after
    // now, so a nanosecond past 18:30:00 is enough and 18:30:00 itself is not. The end is compared
    // as an instant: 19:30 at +01:00 is 18:30 UTC and so already over. A missing or null end
    // grants nothing instead of running without limit.
    const struct {
        std::string review;
        bool grants;
    } cases[] = {
        {R"({"use":"current_odds","books":["12"],"state":"active","valid_until":"2025-03-07T18:30:00.000000001Z"})", true},
        {R"({"use":"current_odds","books":["12"],"state":"active","valid_until":"2025-03-09T00:00:00Z"})", true},
        {R"({"use":"current_odds","books":["12"],"state":"active","valid_until":"2025-03-07T19:30:00+01:00"})", false},
        {R"({"use":"current_odds","books":["12"],"state":"active","valid_until":"2025-03-07T18:30:00Z"})", false},
        {R"({"use":"current_odds","books":["12"],"state":"active","valid_until":"2025-03-01T00:00:00Z"})", false},
        {R"({"use":"current_odds","books":["12"],"state":"active"})", false},
        {R"({"use":"current_odds","books":["12"],"state":"active","valid_until":null})", false},
        {R"({"use":"current_odds","books":["12"],"state":"pending","valid_until":"2025-03-09T00:00:00Z"})", false},
        {R"({"use":"historical","books":["12"],"state":"active","valid_until":"2025-03-09T00:00:00Z"})", false},
    };
    for (const auto& c : cases) {
        answerEntitlements(R"("max_page_size":20,"temporary_football_reviews":[)" + c.review + "]");
        const auto d = load();
        ASSERT_TRUE(d) << c.review << ": " << d.error().message();
        // The review itself names no sport; a valid one opens football and nothing else.
        EXPECT_EQ(offered(*d), c.grants ? std::vector<std::string>{"12:football"} : std::vector<std::string>{}) << c.review;
        EXPECT_EQ(d->hasAccess, c.grants) << c.review;
    }
}

TEST_F(LiveDirectoryRead, AliasesAndTheCatalogueDecideWhatIsOffered) {
    // offered and hasAccess can part ways. A grant for a supported sport counts as access even
    // when the catalogue has the bookmaker inactive, unnamed or absent, so nothing is offered but
    // hasAccess is true. A grant for golf only, or for an empty book, gives neither.
    const struct {
        std::string name;
        std::string pairs;
        std::string catalogueBooks;
        std::vector<std::string> offered;
        bool hasAccess;
    } cases[] = {
        {"alias in the report, string alias in the catalogue",
         R"([{"book":"pinnacle","sports":["tennis"]}])",
         R"([{"id":"pinnacle","name":"Pinnacle","active":true}])",
         {"4:tennis"},
         true},
        {"alias in the report, number in the catalogue",
         R"([{"book":"pinnacle","sports":["tennis"]}])",
         R"([{"id":4,"name":"Pinnacle","active":true}])",
         {"4:tennis"},
         true},
        {"id in the report, alias in the catalogue",
         R"([{"book":"4","sports":["tennis"]}])",
         R"([{"id":"pinnacle","name":"Pinnacle","active":true}])",
         {"4:tennis"},
         true},
        {"one bookmaker listed under both names",
         R"([{"book":"4","sports":["tennis"]}])",
         R"([{"id":"pinnacle","name":"Pinnacle","active":true},{"id":4,"name":"Pinnacle again","active":true}])",
         {"4:tennis"},
         true},
        {"only an unsupported sport",
         R"([{"book":"4","sports":["golf"]}])",
         R"([{"id":4,"name":"Pinnacle","active":true}])",
         {},
         false},
        {"inactive in the catalogue",
         R"([{"book":"4","sports":["tennis"]}])",
         R"([{"id":4,"name":"Pinnacle","active":false}])",
         {},
         true},
        {"absent from the catalogue",
         R"([{"book":"4","sports":["tennis"]}])",
         R"([{"id":7,"name":"Northgate","active":true}])",
         {},
         true},
        {"unnamed in the catalogue", R"([{"book":"4","sports":["tennis"]}])", R"([{"id":4,"name":"","active":true}])", {}, true},
        {"catalogue id that is no id",
         R"([{"book":"4","sports":["tennis"]}])",
         R"([{"id":0,"name":"Pinnacle","active":true},{"id":"","name":"Pinnacle","active":true},{"id":4.0,"name":"Pinnacle","active":true}])",
         {},
         true},
        {"empty book in the report",
         R"([{"book":"","sports":["tennis"]}])",
         R"([{"id":4,"name":"Pinnacle","active":true}])",
         {},
         false},
    };
    for (const auto& c : cases) {
        answerDataAccess(dataAccess(c.pairs));
        answerCatalogue(catalogueBody(sports, c.catalogueBooks));
        const auto d = load();
        ASSERT_TRUE(d) << c.name << ": " << d.error().message();
        // A bookmaker listed under its alias and its id appears once, since both names come down
        // to 4.
        EXPECT_EQ(offered(*d), c.offered) << c.name;
        EXPECT_EQ(d->hasAccess, c.hasAccess) << c.name;
        // A sport has an entry only when some bookmaker is offered for it; a count of zero is not
        // stored.
        EXPECT_EQ(d->booksPerSport.contains("tennis"), !c.offered.empty()) << c.name;
    }
}

TEST_F(LiveDirectoryRead, InternalPairHeadersCountOnlyForBrowserSessions) {
    // Each header holds comma-separated pieces of the form book:sport, split at the first colon
    // and used without trimming, so 40:football:x asks for the unknown sport football:x. Odds
    // pairs grant fully. Fixture pairs grant too, but are marked in fixtureOnly unless a report or
    // odds pair covers the same bookmaker and sport. Aliases are resolved before that comparison:
    // with 4:tennis in the report, fixture pairs for tennis and cricket under the alias mark only
    // 4:cricket.
    const struct {
        std::string name;
        bool browser;
        std::string pairs;
        std::string oddsPairs;
        std::string fixturePairs;
        std::vector<std::string> offered;
        std::vector<std::string> fixtureOnly;
        bool hasAccess;
    } cases[] = {
        {"an API key ignores both", false, "[]", "40:football", "12:tennis", {}, {}, false},
        {"odds pairs grant in full", true, "[]", "40:football,pinnacle:cricket", "", {"4:cricket", "40:football"}, {}, true},
        {"fixture pairs grant listings only", true, "[]", "", "12:tennis", {"12:tennis"}, {"12:tennis"}, true},
        {"a repeated fixture pair is marked once", true, "[]", "", "12:tennis,12:tennis", {"12:tennis"}, {"12:tennis"}, true},
        {"an odds pair wins over a fixture pair", true, "[]", "12:tennis", "12:tennis", {"12:tennis"}, {}, true},
        {"an aliased fixture pair is marked under the id", true, "[]", "", "pinnacle:tennis", {"4:tennis"}, {"4:tennis"}, true},
        {"a report pair wins over an aliased fixture pair",
         true,
         R"([{"book":"4","sports":["tennis"]}])",
         "",
         "pinnacle:tennis,pinnacle:cricket",
         {"4:tennis", "4:cricket"},
         {"4:cricket"},
         true},
        {"an odds pair under the alias wins", true, "[]", "pinnacle:tennis", "4:tennis", {"4:tennis"}, {}, true},
        {"spaces around a sport are kept, so it is unknown",
         true,
         "[]",
         "40: football,40:football ,12:golf",
         "12: tennis,12:tennis ,12:x",
         {},
         {},
         false},
        // A bookmaker "12 " is granted and marked, but the catalogue offers no such bookmaker.
        {"spaces around a book name another book", true, "[]", "", "12 :tennis", {}, {"12 :tennis"}, true},
        {"pieces without a book, a colon or a known sport",
         true,
         "[]",
         ":football,40football,40:golf",
         ":tennis,12tennis,12:golf",
         {},
         {},
         false},
        {"a piece is split at its first colon", true, "[]", "40:football:x", "12:tennis:x", {}, {}, false},
        {"empty pieces between commas",
         true,
         "[]",
         ",,40:football,",
         ",12:tennis,,",
         {"12:tennis", "40:football"},
         {"12:tennis"},
         true},
    };
    for (const auto& c : cases) {
        useCredential(c.browser);
        answerDataAccess(dataAccess(c.pairs), c.oddsPairs, c.fixturePairs);
        const std::size_t before = server.requestCount();
        const auto d = load();
        ASSERT_TRUE(d) << c.name << ": " << d.error().message();
        const auto requests = server.requests();
        for (std::size_t i = before; i < requests.size(); ++i) {
            const bool account = requests[i].path() != "/catalogue/v1";
            // The browser session travels as Authorization on the two account reads; with an API
            // key, or on the catalogue read, the header is absent.
            EXPECT_EQ(requests[i].headers.contains("Authorization"), account && c.browser) << c.name << requests[i].target;
        }
        EXPECT_EQ(offered(*d), c.offered) << c.name;
        std::vector<std::string> marked;
        // A pair is stored only when it is fixture-only, so a full grant shows as an absent key,
        // not as a false value.
        for (const auto& [pair, only] : d->fixtureOnly) {
            EXPECT_TRUE(only) << c.name;
            marked.push_back(pair);
        }
        EXPECT_EQ(marked, c.fixtureOnly) << c.name;
        EXPECT_EQ(d->hasAccess, c.hasAccess) << c.name;
    }
}

TEST_F(LiveDirectoryRead, CatalogueProblems) {
    answerDataAccess(dataAccess(R"([{"book":"4","sports":["football"]}])"));
    // A supported, active sport without a name fails the whole directory, wherever it stands in
    // the list. An empty name and an absent one count the same, as football in the first case and
    // cricket in the second show.
    const struct {
        std::string name;
        std::string body;
        std::string message;
    } cases[] = {
        {"an active supported sport without a name",
         catalogueBody(R"([{"id":"football","name":"","status":"live","active":true}])", books),
         "The live catalogue returned an unnamed sport."},
        {"an unnamed sport after the named ones",
         catalogueBody(R"([{"id":"tennis","name":"Tennis","active":true},{"id":"cricket","active":true}])", books),
         "The live catalogue returned an unnamed sport."},
        {"another schema",
         R"({"revision":"r7","updatedAt":"2025-03-07T18:00:00Z","document":{"schema":"other","sports":[],"bookmakers":[]}})",
         "the live catalogue returned an invalid revision"},
    };
    for (const auto& c : cases) {
        answerCatalogue(c.body);
        const auto d = load();
        ASSERT_FALSE(d) << c.name;
        EXPECT_EQ(d.error().message(), c.message) << c.name;
    }
    // Unnamed sports that are inactive or unknown to the program are never looked at.
    answerCatalogue(catalogueBody(
        R"([{"id":"football","name":"","active":false},{"id":"golf","active":true},{"id":"tennis","name":"Tennis","active":true}])",
        books));
    const auto d = load();
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(ids(d->publishedSports), std::vector<std::string>{"tennis"});
    // The grant is for football, which is inactive here, so bookmaker 4 has no sport left to offer
    // and is dropped. hasAccess still holds, as the grant itself exists.
    EXPECT_TRUE(d->books.empty());
    EXPECT_TRUE(d->hasAccess);
}

TEST_F(LiveDirectoryRead, TheFirstFailureInListOrderIsReported) {
    const auto error500 = problemAnswer(500, "internal", "boom");
    const auto error429 = problemAnswer(429, "rate_limited", "slow down");
    const auto error403 = problemAnswer(403, "workspace_inactive", "inactive");
    const auto entitlementsOK = jsonAnswer(200, entitlements(R"("max_page_size":50)"));
    const auto dataAccessOK = jsonAnswer(200, dataAccess("[]"));
    const auto catalogueOK = jsonAnswer(200, catalogueBody(sports, books));
    // A lower turn goes out earlier. The reported failure follows the fixed order entitlements,
    // data access, catalogue, not arrival: in the first case the catalogue's 403 goes out first
    // and the entitlements' 500 last, and the 500 is reported. A data-access failure also gets a
    // prefix that says which read failed.
    const struct {
        std::string name;
        // Each read's answer and the turn in which it goes out.
        sandbox::serverResponse entitlements, dataAccess, catalogue;
        std::size_t entitlementsTurn, dataAccessTurn, catalogueTurn;
        std::string message;
        int status;
    } cases[] = {
        {"entitlements fail last", error500, error429, error403, 2, 1, 0, "HTTP 500 internal", 500},
        {"data access fails after the catalogue", entitlementsOK, error429, error403, 0, 2, 1,
         "Workspace data access could not be loaded: HTTP 429 rate_limited", 429},
        {"data access fails before the catalogue", entitlementsOK, error429, error403, 0, 1, 2,
         "Workspace data access could not be loaded: HTTP 429 rate_limited", 429},
        {"only the catalogue fails", entitlementsOK, dataAccessOK, error403, 1, 2, 0, "HTTP 403 workspace_inactive", 403},
        {"only the entitlements fail, first", error500, dataAccessOK, catalogueOK, 0, 1, 2, "HTTP 500 internal", 500},
    };
    for (const auto& c : cases) {
        testing::answerTurns turns;
        // The turns rely on the three requests being open at the same time. A loader that waited
        // for the entitlements before sending the others could not satisfy the first case, where
        // their answer goes out last.
        server.answer(std::string(cli::entitlementsPath), turns.turn(c.entitlementsTurn, c.entitlements));
        server.answer(std::string(dataAccessPath), turns.turn(c.dataAccessTurn, c.dataAccess));
        server.answer("/catalogue/v1", turns.turn(c.catalogueTurn, c.catalogue));
        const std::size_t before = server.requestCount();
        const auto d = load();
        ASSERT_FALSE(d) << c.name;
        // Without this check a case could pass although the answers went out in another order than
        // it describes.
        EXPECT_TRUE(turns.kept()) << c.name;
        // A failing read cancels nothing: all three were made.
        EXPECT_EQ(server.requestCount() - before, 3u) << c.name;
        EXPECT_EQ(d.error().message(), c.message) << c.name;
        // A wrapped problem is still a problem for the screens that explain one.
        EXPECT_EQ(testing::problemStatus(d.error()), c.status) << c.name;
    }
}

TEST_F(LiveDirectoryRead, WithoutACredentialNothingIsRead) {
    expectNotSignedIn([this] { return testing::failureOf(load()); });
}

TEST_F(LiveDirectoryRead, CancellingTheContextEndsEveryRead) {
    // All three answers are held until the test has cancelled. The latch is shared: an
    // answer may still be leaving it when the test ends.
    const auto cancelled = std::make_shared<std::latch>(1);
    // The handler keeps its own share of the latch and its own copy of the response, so neither
    // depends on the locals of the test body.
    const auto held = [cancelled](sandbox::serverResponse response) {
        return [cancelled, response](const testing::recordedRequest&) {
            cancelled->wait();
            return response;
        };
    };
    server.answer(std::string(cli::entitlementsPath), held(jsonAnswer(200, entitlements(R"("max_page_size":50)"))));
    server.answer(std::string(dataAccessPath), held(jsonAnswer(200, dataAccess("[]"))));
    server.answer("/catalogue/v1", held(jsonAnswer(200, catalogueBody(sports, books))));
    // scope is declared before the thread that uses it, so the thread is joined before scope is
    // destroyed.
    auto scope = support::withCancel(support::backgroundContext());
    std::jthread canceller([&] {
        // Cancelling only once the three requests have arrived means that each read is under way
        // by then; the wait is bounded at 20 seconds.
        server.waitForRequests(3, std::chrono::seconds(20));
        // The cancel comes before the latch opens. The other way round, the answers could get
        // through first and the load could succeed.
        scope.cancel();
        cancelled->count_down();
    });
    // Called directly, as load() passes a background context that this test could not cancel.
    const auto d = loadLiveDirectory(t.a, scope.ctx());
    ASSERT_FALSE(d);
    // The cancellation is looked for inside the error, so it may be wrapped in other text.
    EXPECT_TRUE(d.error().contains(support::canceled())) << d.error().message();
}

}  // namespace
}  // namespace brevanta::live
