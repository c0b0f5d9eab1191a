/*
 * Checks the whole path from odds rows to the line list of the browser. oddsLines groups the rows
 * into markets, gives each a heading, and lays its rows out either as a contract table or as
 * selection rows whose columns depend on the width. The current time is passed in, so ages and
 * expiry can be tested by moving it. oddsPeriodLabel turns the raw period into the last words of a
 * heading and is tested first on its own. Expected lines carry their kind as well as their text,
 * because the renderer paints by kind.
 */
#include <gtest/gtest.h>

#include <vector>

#include "live/browser/odds_lines.hpp"
#include "odds_rows.hpp"

namespace brevanta::live {
namespace {

// The rows and helpers of odds_rows.hpp.
using namespace testing;

struct periodCase {
    std::string_view period;
    std::string expected;
};

// The text is trimmed first; blank, null and source_native then mean no label. A JSON object gives
// its description, or its abbreviation when the description is blank, again trimmed and with
// control characters turned into spaces. An object whose description is not a string is refused as
// a whole, even though its abbreviation could be used, and so is one that does not parse. Such
// input comes back as text.
TEST(OddsPeriodLabel, ReadablePeriods) {
    const periodCase cases[] = {
        {"", ""},
        {"  \t", ""},
        {"null", ""},
        {" source_native ", ""},
        {"first_half", "first half"},
        {"  second_half_extra  ", "second half extra"},
        {"Q1", "Q1"},
        {R"({"description":"1st Half","abbreviation":"1H"})", "1st Half"},
        {R"({"description":"","abbreviation":"1H"})", "1H"},
        {R"({"description":"  ","abbreviation":" 1H "})", "1H"},
        {R"(  {"abbreviation":"2H"}  )", "2H"},
        {R"({"description":"1st\u001bHalf"})", "1st Half"},
        // Not a usable JSON period: the text itself, underscores as spaces.
        {R"({"description":"","abbreviation":""})", R"({"description":"","abbreviation":""})"},
        {R"({"description":1,"abbreviation":"1H"})", R"({"description":1,"abbreviation":"1H"})"},
        {R"({"period_name":"x")", R"({"period name":"x")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(oddsPeriodLabel(c.period), c.expected);
    }
}

// The widths cover each layout, so not even the column header may appear when there is no market
// to stand under it.
TEST(OddsLines, NoRowsNoLines) {
    for (const int width : {1, 20, 35, 36, 44, 45, 200}) EXPECT_TRUE(oddsLines({}, width, now).empty());
}

// A match-winner market with a priced, an expired and a suspended selection, and a
// totals market whose selection has a side.
std::vector<cli::oddsRow> sportsbookRows() {
    // The first three rows rely on the helper's default market, so they form one group. A negative
    // freshFor puts the end of freshness before now, which makes Chelsea expired even though it
    // has a value.
    return {
        row({.selection = "Arsenal"}),
        row({.selection = "Chelsea", .value = "3.1", .freshFor = -1s}),
        row({.selection = "Draw", .value = "", .state = "suspended"}),
        row({.marketID = "tot",
             .market = "Total goals",
             .selection = "Over",
             .value = "1.91",
             .line = "2.5",
             .lineUnit = "goals",
             .side = "over"}),
    };
}

struct layoutCase {
    int width;
    std::vector<oddsLine> expected;
};

// The price column is 2W/5 within 13..26, and the selection takes the rest. At 45 that is 18,
// leaving 45 - 18 - 8 - 4 = 15 beside the age column and two gaps; at 44 it is 17, leaving 44 - 17
// - 2 = 25. At 20 the raw 8 is raised to 13, which just holds "2.5 dec · 45s" but not the 14 cells
// of "1.91 dec · 45s", so that row loses its age. The column header appears only from 36.
TEST(OddsLines, SelectionTablesAtEachWidth) {
    const auto two = [](std::string_view left, std::string_view cell, int leftWidth, int priceWidth) {
        return oddsLine{L(left, leftWidth) + "  " + R(cell, priceWidth), oddsLineRow};
    };
    // The age column is 8 cells wide even when the age is empty, as for expired and suspended
    // prices, so the price column stays aligned from row to row.
    const auto three = [](std::string_view left, std::string_view price, std::string_view age, int leftWidth, int priceWidth) {
        return oddsLine{L(left, leftWidth) + "  " + R(price, priceWidth) + "  " + R(age, 8), oddsLineRow};
    };
    const auto header = [](std::string text) { return oddsLine{std::move(text), oddsLineHeader}; };
    const oddsLine matchWinner{"Match winner", oddsLineMarket};
    const oddsLine totals{"Total goals · 2.5 goals", oddsLineMarket};

    const layoutCase cases[] = {
        {20,
         {matchWinner,
          {"Arse…  2.5 dec · 45s", oddsLineRow},
          {"Chel…  " + R("expired", 13), oddsLineRow},
          {"Draw   " + R("suspended", 13), oddsLineRow},
          totals,
          {"Over…  " + R("1.91 dec", 13), oddsLineRow}}},
        {35,
         {matchWinner, two("Arsenal", "2.5 dec · 45s", 19, 14), two("Chelsea", "expired", 19, 14),
          two("Draw", "suspended", 19, 14), totals, two("Over · over", "1.91 dec · 45s", 19, 14)}},
        {36,
         {header(L("SELECTION", 20) + "  " + R("PRICE", 14)), matchWinner, two("Arsenal", "2.5 dec · 45s", 20, 14),
          two("Chelsea", "expired", 20, 14), two("Draw", "suspended", 20, 14), totals,
          two("Over · over", "1.91 dec · 45s", 20, 14)}},
        {44,
         {header(L("SELECTION", 25) + "  " + R("PRICE", 17)), matchWinner, two("Arsenal", "2.5 dec · 45s", 25, 17),
          two("Chelsea", "expired", 25, 17), two("Draw", "suspended", 25, 17), totals,
          two("Over · over", "1.91 dec · 45s", 25, 17)}},
        {45,
         {header(L("SELECTION", 15) + "  " + R("PRICE", 18) + "  " + R("AGE", 8)), matchWinner,
          three("Arsenal", "2.5 dec", "45s", 15, 18), three("Chelsea", "expired", "", 15, 18),
          three("Draw", "suspended", "", 15, 18), totals, three("Over · over", "1.91 dec", "45s", 15, 18)}},
        {120,
         {header(L("SELECTION", 82) + "  " + R("PRICE", 26) + "  " + R("AGE", 8)), matchWinner,
          three("Arsenal", "2.5 dec", "45s", 82, 26), three("Chelsea", "expired", "", 82, 26),
          three("Draw", "suspended", "", 82, 26), totals, three("Over · over", "1.91 dec", "45s", 82, 26)}},
    };
    const auto rows = sportsbookRows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(oddsLines(rows, c.width, now), c.expected);
    }
}

// Index 2 is the first price row, after the column header and the market heading. The price was
// confirmed 125 seconds before now, so it reads 2m5s, and a minute later 185 seconds read 3m5s. At
// exactly 600 seconds the freshness has run out: the end itself already counts as expired, and the
// age disappears.
TEST(OddsLines, AgesFollowTheClock) {
    const std::vector<cli::oddsRow> rows = {row({.selection = "Arsenal", .freshFor = 600s, .confirmedAgo = 125s})};
    EXPECT_EQ(oddsLines(rows, 45, now)[2].text, L("Arsenal", 15) + "  " + R("2.5 dec", 18) + "  " + R("2m5s", 8));
    EXPECT_EQ(oddsLines(rows, 45, now + 60s)[2].text, L("Arsenal", 15) + "  " + R("2.5 dec", 18) + "  " + R("3m5s", 8));
    EXPECT_EQ(oddsLines(rows, 45, now + 600s)[2].text, L("Arsenal", 15) + "  " + R("expired", 18) + "  " + R("", 8));
}

// Picks out the headings by kind, so the column header that wide layouts add does not count as
// one.
std::vector<std::string> headings(const std::vector<oddsLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (line.kind == oddsLineMarket) out.push_back(line.text);
    }
    return out;
}

// Market ID, line, line unit, period and price unit each split a group. Three groups end up with
// the same heading, Match winner: the plain one, the one in probability, and the one whose period
// is null, which has no label but still differs from an empty period. Groups appear in the order
// of their first row.
TEST(OddsLines, GroupsByEveryPartOfTheMarketKey) {
    const std::vector<cli::oddsRow> rows = {
        row({.marketID = "tot", .market = "Total", .selection = "Over", .line = "2.5"}),
        row({.marketID = "mw", .market = "Match winner", .selection = "Home"}),
        row({.marketID = "tot", .market = "Total", .selection = "Over", .line = "3.5"}),
        row({.marketID = "tot", .market = "Total", .selection = "Under", .line = "2.5"}),
        row({.marketID = "mw", .market = "Match winner", .selection = "Home", .period = "first_half"}),
        row({.marketID = "mw", .market = "Match winner", .selection = "Away"}),
        row({.marketID = "tot", .market = "Total", .selection = "Over", .line = "2.5", .lineUnit = "goals"}),
        row({.marketID = "mw", .market = "Match winner", .selection = "Home", .unit = "probability"}),
        row({.marketID = "mw", .market = "Match winner", .selection = "Home", .period = "null"}),
    };
    const auto lines = oddsLines(rows, 35, now);
    EXPECT_EQ(headings(lines),
              (std::vector<std::string>{"Total · 2.5", "Match winner", "Total · 3.5", "Match winner · first half",
                                        "Total · 2.5 goals", "Match winner", "Match winner"}));
    // Rows stay with their market, in their order.
    std::vector<std::string> firstMarket;
    for (std::size_t i = 1; i < lines.size() && lines[i].kind == oddsLineRow; ++i) {
        firstMarket.push_back(lines[i].text.substr(0, 5));
    }
    EXPECT_EQ(firstMarket, (std::vector<std::string>{"Over ", "Under"}));
    // Nine rows and seven headings make 16 lines: no row is lost or merged, even where headings
    // look alike.
    EXPECT_EQ(lines.size(), rows.size() + 7);
}

// The parts of a heading are joined in the order name, line, period. A part without text is left
// out along with its separator, and a market without a name falls back to its ID, as d does here.
TEST(OddsLines, PeriodsJoinTheHeading) {
    const std::vector<cli::oddsRow> rows = {
        row({.marketID = "a", .market = "Match winner", .selection = "Home", .period = "first_half"}),
        row({.marketID = "b",
             .market = "Match winner",
             .selection = "Home",
             .period = R"({"description":"1st Half","abbreviation":"1H"})"}),
        row({.marketID = "c", .market = "Total", .selection = "Over", .line = "1.5", .period = R"({"abbreviation":"1H"})"}),
        row({.marketID = "d", .market = "", .selection = "Home", .period = "source_native"}),
    };
    EXPECT_EQ(headings(oddsLines(rows, 45, now)),
              (std::vector<std::string>{"Match winner · first half", "Match winner · 1st Half", "Total · 1.5 · 1H", "d"}));
}

TEST(OddsLines, ContractMarketsCarryTheirOwnTable) {
    std::vector<cli::oddsRow> rows = {
        contract("k1:no:bid:0", "bid:0", "0.55"),
        contract("k1:yes:bid:0", "bid:0", "0.42"),
        row({.selection = "Arsenal"}),
        contract("k1:yes:ask:0", "ask:0", "0.45"),
    };
    // The three contract rows need the same period, or they would split into separate markets.
    // Index 2 is the Arsenal row and keeps its own.
    rows[0].Period = "first_half";
    rows[1].Period = "first_half";
    rows[3].Period = "first_half";
    const auto table = [](std::string_view label, std::string_view bid, std::string_view ask) {
        return L(label, 10) + " " + R(bid, 12) + " " + R(ask, 12);
    };
    // The selection header stands above the first ordinary market, after the contracts.
    EXPECT_EQ(oddsLines(rows, 36, now), (std::vector<oddsLine>{
                                            {"Rain at kickoff · first half · USD/contract", oddsLineMarket},
                                            {table("CONTRACT", "BID", "ASK"), oddsLineHeader},
                                            {table("YES", "0.42 · 45s", "0.45 · 45s"), oddsLineRow},
                                            {table("NO", "0.55 · 45s", "—"), oddsLineRow},
                                            {L("SELECTION", 20) + "  " + R("PRICE", 14), oddsLineHeader},
                                            {"Match winner", oddsLineMarket},
                                            {L("Arsenal", 20) + "  " + R("2.5 dec · 45s", 14), oddsLineRow},
                                        }));
    // One cell less than above, both headers are gone and the contract quotes become a line per
    // side. The heading does not change: it carries the unit for the whole contract market, so the
    // quotes show bare prices in either layout.
    EXPECT_EQ(oddsLines(rows, 35, now), (std::vector<oddsLine>{
                                            {"Rain at kickoff · first half · USD/contract", oddsLineMarket},
                                            {"YES bid  0.42 · 45s", oddsLineRow},
                                            {"YES ask  0.45 · 45s", oddsLineRow},
                                            {"NO bid  0.55 · 45s", oddsLineRow},
                                            {"NO ask  —", oddsLineRow},
                                            {"Match winner", oddsLineMarket},
                                            {L("Arsenal", 19) + "  " + R("2.5 dec · 45s", 14), oddsLineRow},
                                        }));
}

// When contractLines refuses a market, its rows go through the selection layout. The unit then
// moves from the heading to each price, and the raw selection and quote side are shown in the
// order given. The good first quote loses its table along with the second one. At width 60 the
// price column is 2 * 60 / 5 = 24, which leaves 60 - 24 - 8 - 4 = 24 for the selection.
TEST(OddsLines, BrokenContractMarketsTurnOrdinary) {
    const std::vector<std::vector<cli::oddsRow>> markets = {
        // The quote side says depth 1 while the selection says depth 0.
        {contract("k1:yes:ask:0", "ask:0", "0.45"), contract("k1:yes:bid:0", "bid:1", "0.42")},
        // Two quotes for the same slot.
        {contract("k1:yes:ask:0", "ask:0", "0.45"), contract("k1:yes:asks:0", "ask:0", "0.42")},
    };
    // Matched to markets by index: entry i is the left cell of the second row in market i, so a
    // new market needs its entry here.
    const std::string second[] = {"k1:yes:bid:0 · bid:1", "k1:yes:asks:0 · ask:0"};
    for (std::size_t i = 0; i < markets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(oddsLines(markets[i], 60, now),
                  (std::vector<oddsLine>{
                      {L("SELECTION", 24) + "  " + R("PRICE", 24) + "  " + R("AGE", 8), oddsLineHeader},
                      {"Rain at kickoff", oddsLineMarket},
                      {L("k1:yes:ask:0 · ask:0", 24) + "  " + R("0.45 USD/contract", 24) + "  " + R("45s", 8), oddsLineRow},
                      {L(second[i], 24) + "  " + R("0.42 USD/contract", 24) + "  " + R("45s", 8), oddsLineRow},
                  }));
    }
}

TEST(OddsLines, EveryRowFitsItsWidthFromTwenty) {
    std::vector<cli::oddsRow> rows = sportsbookRows();
    for (const auto& extra : {contract("k1:yes:bid:0", "bid:0", "0.42"), contract("k1:yes:ask:0", "ask:0", "0.45")}) {
        rows.push_back(extra);
    }
    // These characters take two cells each, so a cut can fall in the middle of one; the row must
    // then still fill its width exactly.
    rows.push_back(row({.marketID = "wide", .market = "広いマーケット名", .selection = "日本代表チーム", .value = "123.45"}));
    for (int width = 20; width <= 300; ++width) {
        for (const auto& line : oddsLines(rows, width, now)) {
            // Headings are not fitted to the width, and below 36 contract lines are neither cut
            // nor padded, so both are passed over. Contract lines are known by their first word,
            // which works because this data holds only YES quotes; a NO quote would need its
            // prefix here and below.
            if (line.kind == oddsLineMarket || (width < 36 && line.text.starts_with("YES"))) continue;
            SCOPED_TRACE(line.text);
            const int cells = support::displayWidth(line.text);
            // A contract table stops growing once its cells reach 34.
            if (line.text.starts_with("YES") || line.text.starts_with("CONTRACT")) {
                // Even below that limit the table can fall a cell short, since its two cells have
                // equal width: at 45 it takes 12 + 2 * 16 = 44.
                EXPECT_LE(cells, width);
            } else {
                EXPECT_EQ(cells, width) << width;
            }
        }
    }
}

}  // namespace
}  // namespace brevanta::live
