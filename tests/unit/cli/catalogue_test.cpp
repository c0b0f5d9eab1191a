/*
 * Checks how a live catalogue response becomes typed data and then what a command shows. Parsing
 * judges the body as a whole: a wrong type or a missing envelope field refuses everything with one
 * message. Rendering picks one kind, drops entries that are not active, and yields a table view
 * and a JSON output side by side. IDs are followed through both, since the table shows them
 * decoded while the JSON keeps the text that was sent.
 */
#include "cli/commands/catalogue.hpp"

#include <gtest/gtest.h>

namespace brevanta::cli {
namespace {

// Both arguments are pasted in as raw JSON, so a test can pass null entries or escapes that a
// serializer would rewrite. The half second in the time shows whether it is printed as it came.
std::string document(std::string_view sports, std::string_view books) {
    return R"({"revision":"r1","updatedAt":"2025-03-07T18:30:00.5Z","document":{"schema":"brevanta-catalogue.v1","sports":)" +
           std::string(sports) + R"(,"bookmakers":)" + std::string(books) + "}}";
}

TEST(CatalogueID, PositiveIntegersAndNonEmptyStrings) {
    // A bare number must be a plain positive integer: a leading zero, sign, fraction or exponent
    // is refused. 900000000000000000001 is past the 64-bit range, so the ID has to stay text and
    // not pass through an integer type. White space is dropped around the JSON value but kept
    // inside the quotes.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"17", "17"},
        {" 17\n", "17"},
        {"1", "1"},
        {"900000000000000000001", "900000000000000000001"},
        {"0", std::nullopt},
        {"017", std::nullopt},
        {"-4", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {R"("17")", "17"},
        {R"("pinnacle")", "pinnacle"},
        {R"("\u0041b")", "Ab"},
        {R"( " 4 " )", " 4 "},
        {R"("")", std::nullopt},
        {R"("unterminated)", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {R"({"id":1})", std::nullopt},
        {"[1]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [raw, id] : cases) EXPECT_EQ(catalogueID(raw), id) << raw;
}

TEST(LiveCatalogue, AcceptedDocument) {
    // Field names match in another letter case, as Revision and updatedat show, and the padded
    // number 17 arrives as a string.
    const auto parsed = parseLiveCatalogue(
        R"({"Revision":"r1","updatedat":"2025-03-07T18:30:00Z","document":{"schema":"brevanta-catalogue.v1","sports":[{"id":"football","name":"Football","status":"live","active":true}],)"
        R"("bookmakers":[{"id":  17 ,"name":"P","collectorId":"p","region":"EU","active":true}]}})");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->Revision, "r1");
    EXPECT_EQ(parsed->Document.Sports.at(0).Name, "Football");
    EXPECT_TRUE(parsed->Document.Sports.at(0).Active);
    EXPECT_EQ(parsed->Document.Bookmakers.at(0).ID, "17");
    EXPECT_EQ(parsed->Document.Bookmakers.at(0).Collector, "p");
}

TEST(LiveCatalogue, RejectedDocuments) {
    // Letter case matters in the schema value though not in field names, and a time in year 1 is
    // refused like a missing one. A sport with a number as its ID fails here, while the bookmaker
    // fails for its numeric name, not its numeric ID. The last body is complete but for one
    // character after the closing brace.
    const std::vector<std::string> bodies = {
        "",
        "[]",
        R"({"revision":"r1","updatedAt":"2025-03-07T18:30:00Z"})",
        R"({"revision":"","updatedAt":"2025-03-07T18:30:00Z","document":{"schema":"brevanta-catalogue.v1","sports":[],"bookmakers":[]}})",
        R"({"revision":"r1","document":{"schema":"brevanta-catalogue.v1","sports":[],"bookmakers":[]}})",
        R"({"revision":"r1","updatedAt":"0001-01-01T00:00:00Z","document":{"schema":"brevanta-catalogue.v1","sports":[],"bookmakers":[]}})",
        R"({"revision":"r1","updatedAt":"yesterday","document":{"schema":"brevanta-catalogue.v1","sports":[],"bookmakers":[]}})",
        R"({"revision":1,"updatedAt":"2025-03-07T18:30:00Z","document":{"schema":"brevanta-catalogue.v1","sports":[],"bookmakers":[]}})",
        R"({"revision":"r1","updatedAt":"2025-03-07T18:30:00Z","document":{"schema":"Brevanta-Catalogue.v1","sports":[],"bookmakers":[]}})",
        R"({"revision":"r1","updatedAt":"2025-03-07T18:30:00Z","document":{"sports":[],"bookmakers":[]}})",
        R"({"revision":"r1","updatedAt":"2025-03-07T18:30:00Z","document":{"schema":"brevanta-catalogue.v1","bookmakers":[]}})",
        R"({"revision":"r1","updatedAt":"2025-03-07T18:30:00Z","document":{"schema":"brevanta-catalogue.v1","sports":null,"bookmakers":[]}})",
        R"({"revision":"r1","updatedAt":"2025-03-07T18:30:00Z","document":{"schema":"brevanta-catalogue.v1","sports":{},"bookmakers":[]}})",
        document(R"([{"id":"football","active":"yes"}])", "[]"),
        document(R"([{"id":1}])", "[]"),
        document("[]", R"([{"id":17,"name":5}])"),
        document("[]", "[]") + "x",
    };
    for (const auto& body : bodies) {
        const auto parsed = parseLiveCatalogue(body);
        // Reading error() is valid only when there is no value, so an accepted body has to end the
        // test here.
        ASSERT_FALSE(parsed.has_value()) << body;
        EXPECT_EQ(parsed.error().message(), "the live catalogue returned an invalid revision") << body;
    }
}

TEST(RenderCatalogue, SportsSkipWithoutChecksWhatIsNotShown) {
    // Golf is active but has no name, and football is not active: both are left out without an
    // error. The bookmaker with a null ID would fail a bookmakers render, but asking for sports
    // leaves it unexamined.
    const auto rendered = renderCatalogue(
        document(
            R"([{"id":"golf","active":true},{"id":"football","name":"","active":false},{"id":"tennis","name":"Tennis","status":"beta","active":true}])",
            R"([{"id":null,"active":true}])"),
        "sports");
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message();
    const view& v = rendered->shown;
    EXPECT_EQ(v.title, "Live catalogue · Sports");
    ASSERT_EQ(v.rows.size(), 1U);
    // Cells run name, ID, status, whereas the JSON data below puts the ID first.
    EXPECT_EQ(v.rows[0].strings(), (std::vector<std::string>{"Tennis", "tennis", "beta"}));
    EXPECT_EQ(v.footer, std::vector<std::string>{"Catalogue revision r1 · 2025-03-07T18:30:00.5Z"});
    EXPECT_EQ(support::json::toString(rendered->output.document()),
              R"({"schema":"brevanta.cli.catalogue.v1","revision":"r1","updated_at":"2025-03-07T18:30:00.5Z","kind":"sports",)"
              R"("data":[{"id":"tennis","name":"Tennis","status":"beta","active":true}]})");
}

TEST(RenderCatalogue, NullEntriesReadAsInactiveAndAreSkipped) {
    const std::string body = document(R"([null,{"id":"tennis","name":"Tennis","status":"beta","active":true},null])",
                                      R"([null,{"id":17,"name":"P","region":"EU","active":true}])");
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"sports", {"Tennis", "tennis", "beta"}},
        {"bookmakers", {"P", "17", "EU", ""}},
    };
    for (const auto& [kind, row] : cases) {
        const auto rendered = renderCatalogue(body, kind);
        ASSERT_TRUE(rendered.has_value()) << kind << ": " << rendered.error().message();
        ASSERT_EQ(rendered->shown.rows.size(), 1U) << kind;
        EXPECT_EQ(rendered->shown.rows[0].strings(), row) << kind;
        EXPECT_EQ(rendered->output.Data.size(), 1U) << kind;
    }
}

TEST(RenderCatalogue, ActiveBookmakerRules) {
    // Unlike a nameless sport, a bad active bookmaker fails the whole render. The entry with an
    // object as its ID and an empty name passes because it is not active; the same ID with active
    // true is refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"({"id":17,"name":"A","active":true})", true},
        {R"({"id":"17","name":"A","active":true})", true},
        {R"({"id":17,"name":"","active":true})", false},
        {R"({"id":17,"active":true})", false},
        {R"({"id":0,"name":"A","active":true})", false},
        {R"({"id":-3,"name":"A","active":true})", false},
        {R"({"id":2.5,"name":"A","active":true})", false},
        {R"({"id":"","name":"A","active":true})", false},
        {R"({"id":null,"name":"A","active":true})", false},
        {R"({"name":"A","active":true})", false},
        {R"({"id":{"n":1},"name":"A","active":true})", false},
        {R"({"id":{"n":1},"name":"","active":false})", true},
        {R"({"id":17,"name":"A"})", true},
    };
    for (const auto& [book, ok] : cases) {
        const auto rendered = renderCatalogue(document("[]", "[" + book + "]"), "bookmakers");
        EXPECT_EQ(rendered.has_value(), ok) << book;
        if (!rendered) {
            EXPECT_EQ(rendered.error().message(), "the live catalogue returned an invalid bookmaker") << book;
        }
    }
}

TEST(RenderCatalogue, BookmakerOutputKeepsTheIDAsSent) {
    // The first ID is a number with spaces around it, the second a string spelled with escapes.
    // Both show as 17 in the table, but the JSON writes the number bare and the string with its
    // escapes untouched. Fields that were not sent come out as empty strings.
    const auto rendered = renderCatalogue(
        document(
            "[]",
            R"([{"id": 17 ,"name":"P","collectorId":"p","region":"EU","active":true},{"id":"\u0031\u0037","name":"Q","active":true}])"),
        "bookmakers");
    ASSERT_TRUE(rendered.has_value()) << rendered.error().message();
    EXPECT_EQ(rendered->shown.rows[0].strings(), (std::vector<std::string>{"P", "17", "EU", "p"}));
    EXPECT_EQ(rendered->shown.rows[1].strings(), (std::vector<std::string>{"Q", "17", "", ""}));
    EXPECT_TRUE(rendered->shown.columns[3].wide);
    EXPECT_EQ(
        support::json::toString(rendered->output.document()),
        R"({"schema":"brevanta.cli.catalogue.v1","revision":"r1","updated_at":"2025-03-07T18:30:00.5Z","kind":"bookmakers",)"
        R"("data":[{"id":17,"name":"P","collectorId":"p","region":"EU","active":true},)"
        R"({"id":"\u0031\u0037","name":"Q","collectorId":"","region":"","active":true}]})");
}

}  // namespace
}  // namespace brevanta::cli
