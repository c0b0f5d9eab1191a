/*
 * Checks how fixture and odds rows become the texts and tables of the command line. The tests of
 * single-row helpers come first: a fixture's name, a quote's state, price, age and labels, and the
 * minimum order read from the source JSON. The view builders follow; they put such texts into
 * columns, mark columns as wide or optional and add notes, or fail the whole page when a row lacks
 * its identity. The odds functions take the time as an argument, and the tests pass the fixed now,
 * so ages and expiry do not depend on the day of the run.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "cli/commands/data_views.hpp"

namespace brevanta::cli {
namespace {

using namespace std::chrono_literals;

const support::timestamp now = support::timestamp(std::chrono::seconds(1'741'372'200));  // 2025-03-07T18:30:00Z

support::timestamp parsed(std::string_view text) { return support::parseRFC3339(text).value.value(); }

// The baseline for the odds tests: active, priced, and fresh for another 60 seconds, so it shows
// "2.5 dec". Tests change a field or two of a copy, which ties a different result to that change.
// The identity fields and State are string views that own nothing; the literals assigned here
// outlive any copy of the row.
oddsRow liveQuote() {
    oddsRow row;
    row.Bookmaker = "4";
    row.FixtureID = "f1";
    row.MarketID = "m1";
    row.SelectionID = "s1";
    row.State = "active";
    row.Value = "2.5";
    row.Unit = "decimal_odds";
    row.FreshUntil = now + 60s;
    return row;
}

// The name is looked for in a fixed order: named participants, then the label in the source JSON,
// then native_event.name, and at last the row ID.
TEST(FixtureName, ParticipantsLabelsAndFallbacks) {
    fixtureRow row;
    row.ID = "src-1";
    row.Participants = {{"Arsenal", "home"}, {"Chelsea", "away"}};
    EXPECT_EQ(fixtureName(row), "Arsenal vs Chelsea");

    // Roles match only in lower case. "Home" and "AWAY" count as unknown roles, so the names are
    // joined with a comma instead of "vs".
    row.Participants = {{"Arsenal", "Home"}, {"Chelsea", "AWAY"}};
    EXPECT_EQ(fixtureName(row), "Arsenal, Chelsea");

    // A home side without a name cannot form a "vs" pair. The names that are left are listed in
    // their order, including Lyon, which has no role.
    row.Participants = {{"", "home"}, {"Chelsea", "away"}, {"Spurs", "away"}, {"Lyon", ""}};
    EXPECT_EQ(fixtureName(row), "Chelsea, Spurs, Lyon");

    row.Participants = {{"Arsenal", "home"}, {"Chelsea", "away"}, {"Spurs", "away"}};
    EXPECT_EQ(fixtureName(row), "Arsenal vs Spurs") << "the last away participant counts";

    row.Participants.clear();
    row.Original = R"({"label":"  Grand\u001bPrix  ","native_event":{"name":"Monaco"}})";
    EXPECT_EQ(fixtureName(row), "Grand Prix");
    row.Original = R"({"native_event":{"name":"Monaco GP"}})";
    EXPECT_EQ(fixtureName(row), "Monaco GP");
    // U+2028 is a line separator, so the label has nothing printable left; the blank native name
    // fails as well, which leaves the ID.
    row.Original = R"({"label":"\u2028","native_event":{"name":" "}})";
    EXPECT_EQ(fixtureName(row), "src-1");
    row.Original = R"({"label":7,"native_event":{"name":"Monaco"}})";
    EXPECT_EQ(fixtureName(row), "src-1") << "another form leaves both names empty";
    // The label is a good string here, yet native_event of the wrong type discards it too: the
    // JSON is taken as a whole or not at all.
    row.Original = R"({"label":"L","native_event":"Monaco"})";
    EXPECT_EQ(fixtureName(row), "src-1");
    row.Original = R"(["label"])";
    EXPECT_EQ(fixtureName(row), "src-1");
    row.Original = "";
    EXPECT_EQ(fixtureName(row), "src-1");
}

TEST(PresentOdds, StatesPricesAndUnits) {
    struct stateCase {
        std::string name;
        oddsRow row;
        std::string state;
        std::string price;
    };
    oddsRow expired = liveQuote();
    expired.FreshUntil = now - 1s;
    // The limit is exclusive: a quote whose FreshUntil equals now has already expired.
    oddsRow atNow = liveQuote();
    atNow.FreshUntil = now;
    oddsRow unverified = liveQuote();
    unverified.FreshUntil.reset();
    oddsRow retained = liveQuote();
    retained.Evidence.Mode = "retained_snapshot";
    oddsRow suspended = liveQuote();
    suspended.State = "suspended";
    oddsRow unpriced = liveQuote();
    unpriced.Value = "";
    // Meets two conditions at once to fix their order: a missing price is reported before
    // staleness.
    oddsRow unpricedOld = unpriced;
    unpricedOld.FreshUntil = now - 1s;
    oddsRow contract = liveQuote();
    contract.Value = "0.42";
    contract.Unit = "usd_per_contract";
    oddsRow probability = liveQuote();
    probability.Unit = "probability";
    // Units without a short form are printed as they come, so "american" stays, while decimal_odds
    // becomes "dec".
    oddsRow other = liveQuote();
    other.Unit = "american";
    oddsRow noUnit = liveQuote();
    noUnit.Unit = "";
    // Signed 64-bit nanoseconds since 1970 cover only about 1677 to 2262. The years 9999, 2300 and
    // 1600 lie outside that, so a comparison made in nanoseconds could overflow and turn fresh
    // into expired or the reverse.
    oddsRow forever = liveQuote();
    forever.FreshUntil = parsed("9999-12-31T23:59:59Z");
    oddsRow farAhead = liveQuote();
    farAhead.FreshUntil = parsed("2300-01-01T00:00:00Z");
    oddsRow longGone = liveQuote();
    longGone.FreshUntil = parsed("1600-01-01T00:00:00Z");
    const std::vector<stateCase> cases = {
        {"live", liveQuote(), "active", "2.5 dec"},
        {"expired", expired, "expired", ""},
        {"fresh until exactly now", atNow, "expired", ""},
        {"no freshness", unverified, "freshness unverified", ""},
        {"retained", retained, "retained", ""},
        {"suspended", suspended, "suspended", ""},
        {"no price", unpriced, "price unavailable", ""},
        {"no price and stale", unpricedOld, "price unavailable", ""},
        {"contracts", contract, "active", "0.42 USD/contract"},
        {"probability", probability, "active", "2.5 probability"},
        {"other unit", other, "active", "2.5 american"},
        {"fresh for ever", forever, "active", "2.5 dec"},
        {"fresh past 2262", farAhead, "active", "2.5 dec"},
        {"stale since 1600", longGone, "expired", ""},
        {"no unit", noUnit, "active", "2.5"},
    };
    for (const auto& c : cases) {
        const presentedOdds shown = presentOdds(now, c.row);
        EXPECT_EQ(shown.state, c.state) << c.name;
        EXPECT_EQ(shown.price, c.price) << c.name;
        // currentQuote has to agree with presentOdds: a quote is current exactly when a price is
        // shown, so the expected price serves for both checks.
        EXPECT_EQ(currentQuote(now, c.row), !c.price.empty()) << c.name;
    }
}

TEST(PresentOdds, AfterFeesAndAvailableOnlyForLiveQuotes) {
    oddsRow row = liveQuote();
    row.AfterFees = "2.4";
    row.Currency = "USD";
    row.Available = "150";
    // With no size unit the amount stands alone, "150", without a trailing space.
    row.SizeUnit = "";
    presentedOdds shown = presentOdds(now, row);
    EXPECT_EQ(shown.afterFees, "2.4 USD");
    EXPECT_EQ(shown.available, "150");
    // Closing the quote hides the price, the after-fees value and the available amount together,
    // although the row still holds them.
    row.State = "closed";
    shown = presentOdds(now, row);
    EXPECT_EQ(shown.afterFees, "");
    EXPECT_EQ(shown.available, "");
    EXPECT_EQ(shown.price, "");
}

// Confirmation wins over receipt: confirmed 192 s ago and received 5 s ago gives "3m12s". A
// confirmation in the future gives no age at all and does not fall back to the receipt time.
TEST(PresentOdds, AgesFromConfirmationOrReceipt) {
    struct ageCase {
        std::optional<support::timestamp> confirmed;
        std::optional<support::timestamp> received;
        std::string age;
    };
    // Fractions of a second are dropped, not rounded, so 45.999 s shows as "45s". The half second
    // after the start of 1600 turns 3727074h30m0s into 3727074h29m59s. The +23:59 offset puts the
    // moment 23h59m earlier in UTC, so 17752386h30m grows to 17752410h29m.
    const std::vector<ageCase> cases = {
        {now - 65s, std::nullopt, "1m5s"},
        {now, std::nullopt, "0s"},
        {now - 45s - 999ms, std::nullopt, "45s"},
        {now - 192s, now - 5s, "3m12s"},
        {std::nullopt, now - 3605s, "1h0m5s"},
        {std::nullopt, now + 1s, ""},
        {now + 1s, now - 10s, ""},
        {std::nullopt, std::nullopt, ""},
        // Far beyond what nanoseconds hold, the age is still exact.
        {parsed("1700-01-01T00:00:00Z"), std::nullopt, "2850474h30m0s"},
        {parsed("1600-01-01T00:00:00.5Z"), std::nullopt, "3727074h29m59s"},
        {std::nullopt, parsed("0000-01-01T00:00:00Z"), "17752386h30m0s"},
        {parsed("0000-01-01T00:00:00+23:59"), std::nullopt, "17752410h29m0s"},
        {parsed("9999-12-31T23:59:59Z"), now - 1s, ""},
        {parsed("2300-01-01T00:00:00Z"), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        oddsRow row = liveQuote();
        row.Evidence.ConfirmedAt = c.confirmed;
        row.Evidence.ReceivedAt = c.received;
        EXPECT_EQ(presentOdds(now, row).age, c.age);
    }
}

TEST(PresentOdds, MarketSelectionAndSideTexts) {
    oddsRow row = liveQuote();
    row.Market = "Match total";
    row.Line = "2.5";
    row.LineUnit = "goals";
    row.Selection = "Over";
    // The side "quote" is not shown, unlike "back" below.
    row.Side = "quote";
    presentedOdds shown = presentOdds(now, row);
    EXPECT_EQ(shown.market, "Match total · 2.5 goals");
    EXPECT_EQ(shown.selection, "Over");
    EXPECT_EQ(shown.side, "");

    // Without names the market and selection fall back to their IDs, and a line without a unit is
    // just its number.
    row.Market = "";
    row.LineUnit = "";
    row.Selection = "";
    row.Side = "back";
    shown = presentOdds(now, row);
    EXPECT_EQ(shown.market, "m1 · 2.5");
    EXPECT_EQ(shown.selection, "s1");
    EXPECT_EQ(shown.side, "back");

    // QuoteSide takes precedence over Side, which is still "back" here.
    row.QuoteSide = "ask";
    EXPECT_EQ(presentOdds(now, row).side, "ask");
}

TEST(Units, WithUnitAndMinimumOrder) {
    EXPECT_EQ(withUnit("2.5", "goals"), "2.5 goals");
    EXPECT_EQ(withUnit("2.5", ""), "2.5");
    // No value means no text at all; a unit on its own would look like a value.
    EXPECT_EQ(withUnit("", "goals"), "");
    EXPECT_EQ(quoteUnit("decimal_odds"), "dec");

    EXPECT_EQ(minimumOrder(R"({"terms":{"min_order_size":"5"}})"), "5");
    // Key names match in any letter case, and a neighbouring member of another shape does no harm.
    EXPECT_EQ(minimumOrder(R"({"TERMS":{"Min_Order_Size":"10"},"x":[1]})"), "10");
    // The escape stands for "s", so keys have to be compared after JSON decoding and not as raw
    // bytes.
    EXPECT_EQ(minimumOrder(R"({"terms":{"min_order_\u0073ize":"7"}})"), "7");
    // Only a string counts: the number 5 gives an empty result, as do the wrong container, null, a
    // missing member and empty input below.
    EXPECT_EQ(minimumOrder(R"({"terms":{"min_order_size":5}})"), "");
    EXPECT_EQ(minimumOrder(R"({"terms":["min_order_size"]})"), "");
    EXPECT_EQ(minimumOrder(R"({"terms":null})"), "");
    EXPECT_EQ(minimumOrder(R"({"price":2.5})"), "");
    EXPECT_EQ(minimumOrder(R"("min_order_size")"), "");
    EXPECT_EQ(minimumOrder(""), "");
}

TEST(FixtureView, ColumnsRowsAndReferenceNotes) {
    std::vector<fixtureRow> rows(2);
    rows[0].ID = "src-1";
    rows[0].Ref = "ref-1";
    rows[0].Bookmaker = "4";
    rows[0].Sport = "football";
    rows[0].Competition = "Premier League";
    rows[0].StartsAt = now;
    rows[0].Participants = {{"Arsenal", "home"}, {"Chelsea", "away"}};
    // The second row has no participants and no source JSON, so its Fixture cell has to show the
    // ID.
    rows[1].ID = "src-2";
    rows[1].Ref = "ref-2";
    rows[1].Bookmaker = "12";

    const auto table = fixtureView(rows, false, false);
    // Stops the test before the table is used; a failed result holds an error and no table to
    // point to.
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->title, "Current fixtures");
    EXPECT_EQ(table->empty, "No current fixtures returned for this scope.");
    std::vector<std::string> names;
    for (const column& c : table->columns) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"#", "Fixture", "Kickoff (UTC)", "Bookmaker ID", "Competition", "Status", "Sport",
                                               "Source fixture ID", "Fixture ref"}));
    EXPECT_TRUE(table->columns[0].right);
    EXPECT_TRUE(table->columns[4].optional);
    EXPECT_TRUE(table->columns[5].optional);
    EXPECT_TRUE(table->columns[6].wide);
    EXPECT_TRUE(table->columns[7].wide);
    EXPECT_TRUE(table->columns[8].wide);
    EXPECT_EQ(table->rows[0].strings(), (std::vector<std::string>{"1", "Arsenal vs Chelsea", "2025-03-07T18:30:00Z", "4",
                                                                  "Premier League", "", "football", "src-1", "ref-1"}));
    EXPECT_EQ(table->rows[1][1], "src-2");
    // The numbers repeat the "#" column, so a reader can match a reference to its row while the
    // wide "Fixture ref" column is hidden.
    EXPECT_EQ(table->notes, (std::vector<std::string>{"Fixture references", "1  ref-1", "2  ref-2"}));

    // In the wide layout the references have their own column, so the notes would only repeat it.
    const auto wide = fixtureView(rows, true, false);
    ASSERT_TRUE(wide.has_value());
    EXPECT_TRUE(wide->notes.empty());
    const auto tsv = fixtureView(rows, false, true);
    ASSERT_TRUE(tsv.has_value());
    EXPECT_TRUE(tsv->notes.empty());
    // Tab-separated output carries no notes, so the reference column loses its wide mark and stays
    // in the normal output.
    EXPECT_FALSE(tsv->columns[8].wide);

    const auto none = fixtureView({}, false, false);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->rows.empty());
    // Without rows even the "Fixture references" heading is left out.
    EXPECT_TRUE(none->notes.empty());
}

// Blanks one identity field per round and only in the second row, so a complete first row does not
// save the page.
TEST(FixtureView, RowsWithoutIdentityFailThePage) {
    for (int missing = 0; missing < 3; ++missing) {
        std::vector<fixtureRow> rows(2);
        for (auto& row : rows) {
            row.ID = "id";
            row.Ref = "ref";
            row.Bookmaker = "4";
        }
        if (missing == 0) rows[1].ID = "";
        if (missing == 1) rows[1].Ref = "";
        if (missing == 2) rows[1].Bookmaker = "";
        const auto built = fixtureView(rows, true, false);
        ASSERT_FALSE(built.has_value());
        EXPECT_EQ(built.error().message(), "fixture row is missing its source identity");
    }
}

TEST(OddsView, ColumnsFlagsAndNote) {
    // The only row with a side, a line, a minimum order and a confirmation time. The plain quote
    // beside it shows that one such row is enough to change the flags of a column.
    oddsRow sided = liveQuote();
    sided.Side = "back";
    sided.Original = R"({"terms":{"min_order_size":"5"}})";
    sided.Line = "-1.5";
    sided.LineUnit = "goals";
    sided.Evidence.ConfirmedAt = now - 2s;
    const auto built = oddsView({sided, liveQuote()}, now, true);
    ASSERT_TRUE(built.has_value());
    const view& v = *built;
    EXPECT_EQ(v.title, "Current odds");
    EXPECT_EQ(v.empty, "No current odds returned for this scope.");
    // Has to stop the test on a mismatch, since the checks below index columns up to 24.
    ASSERT_EQ(v.columns.size(), 25U);
    std::vector<std::string> names;
    for (const column& c : v.columns) names.push_back(c.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "Book ID",         "Fixture ID",     "Market",        "Selection", "Side",      "Price",        "Age",
                  "State",           "After fees",     "Available",     "Source ID", "Market ID", "Selection ID", "Fixture ref",
                  "Sport",           "Period",         "Phase",         "Line",      "Fee rate",  "Fee model",    "Min contracts",
                  "Confirmed (UTC)", "Received (UTC)", "Expires (UTC)", "Evidence"}));
    EXPECT_FALSE(v.columns[1].wide) << "no --fixture: the fixture ID tells rows apart";
    EXPECT_FALSE(v.columns[4].optional) << "a row has a side";
    EXPECT_TRUE(v.columns[8].optional);
    EXPECT_TRUE(v.columns[9].optional);
    EXPECT_TRUE(v.columns[5].right);
    EXPECT_TRUE(v.columns[17].right && v.columns[17].wide);
    // The first ten columns make up the normal table; those from "Source ID" on appear only in the
    // wide layout.
    for (std::size_t i = 10; i < 25; ++i) EXPECT_TRUE(v.columns[i].wide) << v.columns[i].name;
    EXPECT_EQ(v.rows[0][17], "-1.5 goals");
    EXPECT_EQ(v.rows[0][20], "5");
    EXPECT_EQ(v.rows[0][21], "2025-03-07T18:29:58Z");
    // Expiry is FreshUntil, 60 seconds after 18:30:00.
    EXPECT_EQ(v.rows[0][23], "2025-03-07T18:31:00Z");
    EXPECT_EQ(v.rows[0][6], "2s");
    EXPECT_EQ(v.notes, (std::vector<std::string>{"Quote age uses the original confirmation or receipt time."}));

    // With the last argument false the fixture ID moves to the wide layout, as it does not help to
    // tell the rows apart.
    const auto named = oddsView({liveQuote()}, now, false);
    ASSERT_TRUE(named.has_value());
    EXPECT_TRUE(named->columns[1].wide);
    EXPECT_TRUE(named->columns[4].optional) << "no row has a side";

    oddsRow withFees = liveQuote();
    withFees.AfterFees = "2.4";
    // A suspended quote shows neither amount, so the optional flags have to be taken from the
    // row's own fields and not from the presented texts.
    withFees.State = "suspended";
    withFees.Available = "10";
    const auto fees = oddsView({withFees}, now, false);
    ASSERT_TRUE(fees.has_value());
    EXPECT_FALSE(fees->columns[8].optional) << "a row has AfterFees even when it isn't shown";
    EXPECT_FALSE(fees->columns[9].optional);

    const auto none = oddsView({}, now, false);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->notes.empty());
}

TEST(OddsView, RowsWithoutIdentityOrStateFailThePage) {
    // Pointers to members let one loop blank a different field each time; a new required field
    // needs an entry here to be covered.
    const std::vector<std::string_view oddsRow::*> fields = {&oddsRow::Bookmaker, &oddsRow::FixtureID, &oddsRow::MarketID,
                                                             &oddsRow::SelectionID, &oddsRow::State};
    for (const auto field : fields) {
        oddsRow row = liveQuote();
        row.*field = "";
        const auto built = oddsView({liveQuote(), row}, now, false);
        ASSERT_FALSE(built.has_value());
        EXPECT_EQ(built.error().message(), "odds row is missing its source identity or state");
    }
}

}  // namespace
}  // namespace brevanta::cli
