/*
 * Checks how account answers are decoded into records and how those records become views with
 * titles, rows and notes. The record tests wrap a JSON record in the API's envelope, decode it and
 * look at single members, above all at how absent, null, empty and wrongly typed values differ.
 * Several view tests build a record by hand and compare rows as text, so decoding and display can
 * fail separately. The tests that go through accountView start from a page and run both stages,
 * including validation and the footer.
 */
#include "cli/commands/account.hpp"

#include <gtest/gtest.h>

#include "support/json.hpp"

namespace brevanta::cli {
namespace {

// Joins text without escaping, so both arguments must already be valid JSON. An empty record would
// give an empty data list, and comma-separated ones several records.
std::string recordPage(std::string_view record, std::string_view missing = "[]") {
    return "{\"data\":[" + std::string(record) + "],\"missing\":" + std::string(missing) + ",\"meta\":{}}";
}

// Goes through the whole-page parser, so a failure may come from the envelope or from the record.
// The error is passed on as it is; on success the record is returned and the rest of the parsed
// page is dropped.
template <class T>
support::result<T> decoded(std::string_view record) {
    auto parsed = parseRecord<T>(recordPage(record));
    if (!parsed) return std::unexpected(parsed.error());
    return parsed->Record;
}

// Plain strings let a test compare a whole table at once, including row order and blank cells.
std::vector<std::vector<std::string>> rowsOf(const view& v) {
    std::vector<std::vector<std::string>> rows;
    for (const auto row : v.rows) rows.push_back(row.strings());
    return rows;
}

TEST(AccountRecords, IdentityMembersByTolerantRules) {
    // Name and STATUS are matched regardless of letter case, and the unknown member "other" is
    // skipped despite its array value. With both ID and id present, the value under id is
    // expected. A null mode reads as an empty string.
    const auto who = decoded<identity>(
        R"({"ID":"folded","id":"exact","Name":"Acme","STATUS":"active","mode":null,"metering":"credits","credential_kind":"cli_oauth","other":[1]})");
    ASSERT_TRUE(who.has_value());
    EXPECT_EQ(who->ID, "exact");
    EXPECT_EQ(who->Name, "Acme");
    EXPECT_EQ(who->Status, "active");
    EXPECT_EQ(who->Mode, "");
    EXPECT_EQ(who->Metering, "credits");
    EXPECT_EQ(who->CredentialKind, "cli_oauth");
    // The tolerance ends at the type: an object where text belongs fails the whole record.
    EXPECT_FALSE(decoded<identity>(R"({"id":"w","name":{"first":"A"}})").has_value());
}

TEST(AccountRecords, IdentityDocumentLeavesOutEmptyOptionalMembers) {
    // Empty mode and metering are still written, while an empty name, status or credential_kind is
    // left out.
    EXPECT_EQ(support::json::toString(identityDocument({.ID = "w"})), R"({"id":"w","mode":"","metering":""})");
    // The comparison is on serialised text, so it fixes the order of the members as well as their
    // values.
    EXPECT_EQ(support::json::toString(identityDocument(
                  {.ID = "w", .Name = "A", .Status = "active", .Mode = "m", .Metering = "x", .CredentialKind = "api_key"})),
              R"({"id":"w","name":"A","status":"active","mode":"m","metering":"x","credential_kind":"api_key"})");
}

TEST(AccountRecords, EntitlementsKeepNumberTextAndTellTypesApart) {
    // Sources and sports arrive as JSON numbers and are kept as their source text.
    // 123456789012345678901 doesn't fit in 64 bits, and 1e3 could come back as 1000 after a trip
    // through a number type.
    const auto grants = decoded<accessRecord>(
        R"({"sources":[17,123456789012345678901,1e3],"sports":[-1],"max_page_size":100,"public_distribution":true,)"
        R"("temporary_football_reviews":[{"use":"current_odds","books":["4"],"state":"active","valid_until":"2025-03-08T00:00:00Z"}],)"
        R"("retained_research":[{"source_id":900,"mode":"retained","namespace":"odds"}]})");
    ASSERT_TRUE(grants.has_value()) << grants.error().message();
    EXPECT_EQ(grants->Sources, (std::vector<std::string>{"17", "123456789012345678901", "1e3"}));
    EXPECT_EQ(grants->Sports, std::vector<std::string>{"-1"});
    EXPECT_EQ(grants->MaxPageSize, 100);
    EXPECT_EQ(grants->PublicDistribution, true);
    ASSERT_EQ(grants->TemporaryFootballReviews.size(), 1U);
    // Books are JSON strings in a review, unlike the numeric sources above.
    EXPECT_EQ(grants->TemporaryFootballReviews[0].Books, std::vector<std::string>{"4"});
    EXPECT_TRUE(grants->TemporaryFootballReviews[0].ValidUntil.has_value());
    ASSERT_EQ(grants->RetainedResearch.size(), 1U);
    EXPECT_EQ(grants->RetainedResearch[0].SourceID, "900");

    // Each record breaks one type rule, such as a quoted number, a number where text belongs, a
    // fraction or a time that can't be parsed. 9223372036854775808 is one more than the largest
    // signed 64-bit integer, so it must be refused, not wrapped or rounded.
    const std::vector<std::string> wrong = {
        R"({"sources":["17"]})",
        R"({"sports":[true]})",
        R"({"features":"odds"})",
        R"({"features":[1]})",
        R"({"max_page_size":"50"})",
        R"({"max_page_size":50.5})",
        R"({"max_page_size":9223372036854775808})",
        R"({"public_distribution":"yes"})",
        R"({"current_plan_pairs":[{"book":4}]})",
        R"({"current_plan_pairs":["4"]})",
        R"({"temporary_football_reviews":[{"valid_until":"tomorrow"}]})",
        R"({"retained_research":[{"source_id":"900"}]})",
    };
    for (const auto& record : wrong) EXPECT_FALSE(decoded<accessRecord>(record).has_value()) << record;
    // The largest signed 64-bit value itself is accepted, which puts the limit exactly between
    // this number and the refused one above.
    EXPECT_EQ(decoded<accessRecord>(R"({"max_page_size":9223372036854775807})")->MaxPageSize, INT64_MAX);
}

TEST(AccountRecords, DataAccessTellsAbsentListsFromEmptyOnes) {
    // An empty list yields an optional that holds an empty vector, at the top level and inside
    // purchased alike.
    const auto empty = decoded<planDataAccess>(R"({"pairs":[],"purchased":{"books":[]}})");
    ASSERT_TRUE(empty.has_value());
    ASSERT_TRUE(empty->Pairs.has_value());
    EXPECT_TRUE(empty->Pairs->empty());
    ASSERT_TRUE(empty->Purchased.has_value());
    ASSERT_TRUE(empty->Purchased->Books.has_value());

    // A null list counts as absent. The empty purchased object still counts as present, which is
    // why Purchased can be dereferenced below while its Books has no value.
    const auto absent = decoded<planDataAccess>(R"({"pairs":null,"purchased":{}})");
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->Pairs.has_value());
    EXPECT_FALSE(absent->Purchased->Books.has_value());

    const auto full =
        decoded<planDataAccess>(R"({"pairs":[{"book":"pinnacle","sports":["football"]}],"purchased":{"books":["4","17"]}})");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->Pairs->at(0).Book, "pinnacle");
    EXPECT_EQ(full->Purchased->Books->size(), 2U);
    // An array where an object belongs is an error and isn't read as an absent value.
    EXPECT_FALSE(decoded<planDataAccess>(R"({"purchased":[]})").has_value());
}

TEST(AccountRecords, CoverageSourcesAbsentEmptyAndNested) {
    // Absent and null both leave Sources without a value, whereas an empty list gives a value with
    // no elements.
    EXPECT_FALSE(decoded<coverageRecord>(R"({"scope":"s"})")->Sources.has_value());
    EXPECT_FALSE(decoded<coverageRecord>(R"({"scope":"s","sources":null})")->Sources.has_value());
    EXPECT_TRUE(decoded<coverageRecord>(R"({"scope":"s","sources":[]})")->Sources->empty());
    // The JSON nests id and region under source and name under brand; the record holds them flat
    // as SourceID, Region and Brand. The empty second source shows that decoding requires no
    // member of a source.
    const auto report = decoded<coverageRecord>(
        R"({"scope":"s","sources":[{"namespace":"odds","source":{"id":123456789012345678901,"region":"EU"},"brand":{"name":"B"},)"
        R"("entitled":false,"state":"live","fresh_slots":0,"last_confirmed":"2025-03-07T18:00:00Z"},{}]})");
    ASSERT_TRUE(report.has_value()) << report.error().message();
    const auto& first = report->Sources->at(0);
    EXPECT_EQ(first.SourceID, "123456789012345678901");
    EXPECT_EQ(first.Region, "EU");
    EXPECT_EQ(first.Brand, "B");
    // false and 0 are real answers, so they must stay distinct from the missing values of the
    // second source.
    EXPECT_EQ(first.Entitled, false);
    EXPECT_EQ(first.FreshSlots, 0);
    EXPECT_FALSE(report->Sources->at(1).Entitled.has_value());
    EXPECT_FALSE(report->Sources->at(1).FreshSlots.has_value());
    // A quoted ID or a fractional count inside one source fails the whole report.
    EXPECT_FALSE(decoded<coverageRecord>(R"({"scope":"s","sources":[{"source":{"id":"17"}}]})").has_value());
    EXPECT_FALSE(decoded<coverageRecord>(R"({"scope":"s","sources":[{"fresh_slots":1.5}]})").has_value());
}

TEST(AccountRecords, UsageCountersAre64Bit) {
    // 5000000000 is above the unsigned 32-bit maximum of 4294967295, so a narrower counter would
    // lose it. Decoding accepts -1 for used, so it makes no check of the sign.
    const auto usage = decoded<usageRecord>(
        R"({"quota":{"status":"ok","limit":5000000000,"used":-1},"rate_limit":{"limit":60,"admitted":3,"remaining":57}})");
    ASSERT_TRUE(usage.has_value());
    EXPECT_EQ(usage->Quota->Limit, 5000000000);
    EXPECT_EQ(usage->Quota->Used, -1);
    EXPECT_EQ(usage->Rate->Remaining, 57);
    // Refused although its value is whole: a counter written with a fraction part isn't taken as
    // an integer.
    EXPECT_FALSE(decoded<usageRecord>(R"({"quota":{"limit":1.0}})").has_value());
    EXPECT_FALSE(decoded<usageRecord>(R"({"rate_limit":[]})").has_value());
}

TEST(AccountViews, EntitlementRowsInOrder) {
    // The lists left unset here must still appear, as rows reading None.
    accessRecord grants;
    grants.MaxPageSize = 25;
    grants.Sources = {"17"};
    grants.CurrentPlanPairs = {{.Book = "4", .Sports = {}}, {.Book = "17", .Sports = {"tennis"}}};
    grants.StandingCurrentFootball = {"4"};
    // The first review has no end time and the second has no books. A review row joins state,
    // books and end time with a middle dot, so a missing time leaves a trailing separator, while
    // missing books read None.
    grants.TemporaryFootballReviews = {{.Use = "current_odds", .Books = {"4", "17"}, .State = "active"},
                                       {.Use = "archive",
                                        .Books = {},
                                        .State = "expired",
                                        .ValidUntil = support::parseRFC3339("2025-03-07T20:30:00+02:00").value}};
    grants.RetainedResearch = {{.SourceID = "900", .Mode = "retained", .Namespace = "odds"}};
    const view v = accessView(grants);
    EXPECT_EQ(v.title, "Workspace entitlements");
    // Fixed rows come first, then plan pairs, standing access, reviews and retained sources, with
    // pairs and reviews in the order of the record. The unset PublicDistribution gives a blank
    // cell, not false. The end time 20:30 at +02:00 is shown in UTC as 18:30Z.
    const std::vector<std::vector<std::string>> expected = {
        {"Features", "None"},
        {"Namespaces", "None"},
        {"Sources", "17"},
        {"Sports (canonical IDs)", "None"},
        {"Market families", "None"},
        {"Max page size", "25"},
        {"Public distribution", ""},
        {"Current bookmaker 4", "None"},
        {"Current bookmaker 17", "tennis"},
        {"Standing football access", "4"},
        {"Football review current_odds", "active · 4, 17 · "},
        {"Football review archive", "expired · None · 2025-03-07T18:30:00Z"},
        {"Retained source 900", "odds · retained"},
    };
    EXPECT_EQ(rowsOf(v), expected);
}

TEST(AccountViews, IdentityAlwaysHasSixRows) {
    // Members left out of the record keep their rows with a blank cell, so the table has the same
    // shape for any identity.
    const view v = identityView({.ID = "w"});
    EXPECT_EQ(v.title, "Workspace");
    EXPECT_EQ(
        rowsOf(v),
        (std::vector<std::vector<std::string>>{
            {"Account", ""}, {"Account ID", "w"}, {"Status", ""}, {"Access mode", ""}, {"Metering", ""}, {"Credential", ""}}));
}

TEST(AccountViews, UsageRateRows) {
    usageRecord usage;
    usage.Quota = usageQuota{.Status = "ok", .Limit = 10, .Used = 2, .Reserved = 1, .Remaining = 7};
    usage.Rate =
        usageRate{.Limit = 60, .Admitted = 3, .Remaining = 57, .ResetsAt = support::parseRFC3339("2025-03-07T18:31:00Z").value};
    const auto rows = rowsOf(usageView(usage));
    // Rows 0 to 5 come from the quota and rows 6 to 9 from the rate. The assertion is fatal
    // because the indexing below needs all ten.
    ASSERT_EQ(rows.size(), 10U);
    // The quota above has no reset time, so the row stays and its cell is blank.
    EXPECT_EQ(rows[5], (std::vector<std::string>{"Credits reset (UTC)", ""}));
    EXPECT_EQ(rows[6], (std::vector<std::string>{"Requests per minute", "60"}));
    EXPECT_EQ(rows[7], (std::vector<std::string>{"Requests admitted this minute", "3"}));
    EXPECT_EQ(rows[8], (std::vector<std::string>{"Requests left this minute", "57"}));
    EXPECT_EQ(rows[9], (std::vector<std::string>{"Minute window resets (UTC)", "2025-03-07T18:31:00Z"}));
}

TEST(AccountViews, CoverageColumnsAndEmptyReport) {
    // Sources holds an empty vector instead of no value, because the push_back below needs a
    // vector to add to.
    coverageRecord report{.Scope = "Plan sources", .MeasuredAt = std::nullopt, .Sources = std::vector<coverageSource>{}};
    view v = coverageView(report);
    EXPECT_EQ(v.empty, "No source coverage rows returned for this workspace.");
    EXPECT_EQ(v.notes, std::vector<std::string>{"Plan sources"});
    EXPECT_TRUE(v.rows.empty());
    // Fatal, since the checks below index up to column 7.
    ASSERT_EQ(v.columns.size(), 8U);
    EXPECT_TRUE(v.columns[2].optional);
    EXPECT_TRUE(v.columns[5].right);
    EXPECT_TRUE(v.columns[6].wide);
    EXPECT_TRUE(v.columns[7].wide);

    // Members left unset here give blank cells at positions 4, 5 and 7, so a missing count isn't
    // shown as 0.
    report.Sources->push_back({.Namespace = "odds", .SourceID = "17", .Region = "EU", .Brand = "Pinnacle", .State = "live"});
    v = coverageView(report);
    EXPECT_EQ(rowsOf(v), (std::vector<std::vector<std::string>>{{"Pinnacle", "17", "EU", "live", "", "", "odds", ""}}));
}

TEST(AccountViews, FooterIsTheCoverageNotes) {
    const auto v = accountView(
        usagePath, recordPage(R"({"quota":{"status":"ok"}})",
                        R"([{"bookmaker_id":"7","reason":"not_entitled"},{"bookmaker_id":"7","reason":"not_entitled"}])"));
    ASSERT_TRUE(v.has_value()) << v.error().message();
    // The two missing entries are identical: the heading counts both, while the list under it
    // shows them once.
    EXPECT_EQ(v->footer, (std::vector<std::string>{"Missing coverage (2)", "  7 — not_entitled"}));
    EXPECT_TRUE(v->notes.empty());
}

TEST(AccountViews, ValidationPerEndpoint) {
    struct validationCase {
        std::string_view path;
        std::string record;
        std::string message;  // empty: valid
    };
    // An identity needs an ID, usage a quota with a status, and coverage a scope that isn't empty.
    // For entitlements a page size of 1 passes, while 0 or none fails. The last two rows fail on
    // the path: the record sent to /v1/fixtures is the same one that accountPath accepts.
    const std::vector<validationCase> cases = {
        {accountPath, R"({"id":"w"})", ""},
        {accountPath, R"({"name":"n"})", "the API returned an invalid account identity"},
        {entitlementsPath, R"({"max_page_size":1})", ""},
        {entitlementsPath, R"({"max_page_size":0})", "the API returned invalid account entitlements"},
        {entitlementsPath, R"({})", "the API returned invalid account entitlements"},
        {usagePath, R"({"quota":{"status":"ok"}})", ""},
        {usagePath, R"({"quota":{}})", "the API returned invalid usage counters"},
        {usagePath, R"({})", "the API returned invalid usage counters"},
        {coveragePath, R"({"scope":"s","sources":[]})", ""},
        {coveragePath, R"({"scope":"","sources":[]})", "the API returned an invalid coverage report"},
        {"/v1/account/data-access", R"({"pairs":[]})", "invalid account operation"},
        {"/v1/fixtures", R"({"id":"w"})", "invalid account operation"},
    };
    for (const auto& c : cases) {
        const auto v = accountView(c.path, recordPage(c.record));
        if (c.message.empty()) {
            EXPECT_TRUE(v.has_value()) << c.path << " " << c.record;
        } else {
            ASSERT_FALSE(v.has_value()) << c.path << " " << c.record;
            EXPECT_EQ(v.error().message(), c.message) << c.path << " " << c.record;
        }
    }
}

TEST(AccountViews, ListedAndOptionalBool) {
    // None stands for an empty joined text, not for an empty list alone. A single empty item
    // therefore gives None, while two of them give a bare separator.
    const std::vector<std::pair<std::vector<std::string>, std::string>> joins = {
        {{}, "None"},
        {{""}, "None"},
        {{"a", "b"}, "a, b"},
        // Every item takes its place, empty ones included (a null item reads as empty).
        {{"", "a"}, ", a"},
        {{"a", ""}, "a, "},
        {{"a", "", "b"}, "a, , b"},
        {{"", ""}, ", "},
    };
    for (const auto& [items, text] : joins) EXPECT_EQ(listed(items), text) << text;
    // Unset is blank, so a reader can tell it from false.
    EXPECT_EQ(optionalBool(std::nullopt), "");
    EXPECT_EQ(optionalBool(true), "true");
    EXPECT_EQ(optionalBool(false), "false");
}

}  // namespace
}  // namespace brevanta::cli
