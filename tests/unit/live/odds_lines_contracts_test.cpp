/*
 * Checks how exchange quotes on a yes/no contract become text lines. One row's selection, quote
 * side, bookmaker and unit are first parsed into an outcome, a depth and a side; contractLines
 * then lays out a whole market of such rows. Up to 35 cells the result is one unpadded line per
 * side, and from 36 it is a table with a header, a bid column and an ask column. A market with a
 * row that does not parse, or with two quotes for one slot, gives nullopt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "live/browser/odds_lines_contracts.hpp"
#include "odds_rows.hpp"

namespace brevanta::live {
namespace {

// The rows and helpers of odds_rows.hpp.
using namespace testing;

// The pointers aim into the caller's vector, so it must outlive the result and not grow meanwhile.
// The loop takes each row by reference because the address of a copy would dangle.
std::vector<const cli::oddsRow*> pointers(const std::vector<cli::oddsRow>& rows) {
    std::vector<const cli::oddsRow*> out;
    for (const auto& r : rows) out.push_back(&r);
    return out;
}

std::optional<std::vector<oddsLine>> linesOf(const std::vector<cli::oddsRow>& rows, int width) {
    const auto market = pointers(rows);
    return contractLines(market, width, now);
}

// A case that gives only a selection and a quote side expects a refusal, since expected defaults
// to nullopt while bookmaker and unit default to what the accepted cases use.
struct quoteCase {
    std::string_view selection;
    std::string_view quoteSide;
    std::string_view side = "";
    std::string_view bookmaker = "2";
    std::string_view unit = "usd_per_contract";
    std::optional<contractQuote> expected = std::nullopt;
};

TEST(ContractQuoteSide, AcceptsOnlyWellFormedExchangeQuotes) {
    const quoteCase cases[] = {
        {"k1:yes:bid:0", "bid:0", "", "2", "usd_per_contract", contractQuote{{"YES", 0}, "bid"}},
        {"k1:no:asks:3", "ask:3", "", "2", "usd_per_contract", contractQuote{{"NO", 3}, "ask"}},
        {"k1:yes:bids:19", "bid:19", "", "2", "usd_per_contract", contractQuote{{"YES", 19}, "bid"}},
        // The depth as written must be what the quote side says.
        {"k1:yes:bid:01", "bid:01", "", "2", "usd_per_contract", contractQuote{{"YES", 1}, "bid"}},
        {"k1:yes:bid:01", "bid:1"},
        // Without a quote side, the side speaks.
        {"k1:no:ask:0", "", "ask:0", "2", "usd_per_contract", contractQuote{{"NO", 0}, "ask"}},
        {"k1:no:ask:0", "", "quote"},
        {"k1:yes:bid:0", "bid:1"},
        {"k1:yes:bid:0", "bids:0"},
        {"k1:yes:bid:0", "ask:0"},
        {"k1:yes:bid:20", "bid:20"},
        {"k1:yes:bid:-1", "bid:-1"},
        {"k1:yes:bid:+1", "bid:+1"},
        {"k1:yes:bid:", "bid:"},
        {"k1:YES:bid:0", "bid:0"},
        {"k1:maybe:bid:0", "bid:0"},
        {"k1:yes:bidss:0", "bidss:0"},
        {"k1:yes:offer:0", "offer:0"},
        {"k1:yes:bid", "bid"},
        {"k1:yes:bid:0:x", "bid:0"},
        {"k10:yes:bid:0", "bid:0"},
        {"k2:yes:bid:0", "bid:0"},
        {"yes:bid:0", "bid:0"},
        {"k1:yes:bid:0", "bid:0", "", "4"},
        {"k1:yes:bid:0", "bid:0", "", "2", "decimal_odds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selection) + " / " + std::string(c.quoteSide) + " / " + std::string(c.side));
        auto r = contract(c.selection, c.quoteSide, "0.42");
        // These overwrite what the contract helper set, so each case decides them in full. The
        // trace leaves out bookmaker and unit, so the last two cases print the same one.
        r.Side = c.side;
        r.Bookmaker = c.bookmaker;
        r.Unit = c.unit;
        EXPECT_EQ(contractQuoteSide(r), c.expected);
    }
}

// Depth counts from zero and the label from one, so depth 1 reads #2 and depth 19, the deepest
// accepted above, reads #20.
TEST(ContractLabel, NamesDepthsBelowTheBest) {
    EXPECT_EQ(contractLabel("YES", 0), "YES");
    EXPECT_EQ(contractLabel("YES", 1), "YES #2");
    EXPECT_EQ(contractLabel("NO", 19), "NO #20");
}

// YES bid and ask at the best price, a second YES bid, and the best NO bid, given out
// of table order.
std::vector<cli::oddsRow> depthMarket() {
    return {contract("k1:no:bid:0", "bid:0", "0.55"), contract("k1:yes:bids:1", "bid:1", "0.41"),
            contract("k1:yes:bid:0", "bid:0", "0.42"), contract("k1:yes:ask:0", "ask:0", "0.45")};
}

// Four quotes fall under three labels, hence six lines; a side without a quote gets a dash instead
// of being dropped. The text is the same at 1, 20 and 35 cells, so this layout neither cuts nor
// pads.
TEST(ContractLines, NarrowTablesAreTwoPlainLinesASide) {
    const std::vector<oddsLine> expected = {
        {"YES bid  0.42 · 45s", oddsLineRow}, {"YES ask  0.45 · 45s", oddsLineRow}, {"YES #2 bid  0.41 · 45s", oddsLineRow},
        {"YES #2 ask  —", oddsLineRow},       {"NO bid  0.55 · 45s", oddsLineRow},  {"NO ask  —", oddsLineRow},
    };
    for (const int width : {1, 20, 35}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(linesOf(depthMarket(), width), expected);
    }
}

struct tableCase {
    int width;
    int cell;  // (W - 13) / 2 within 12..34
};

// The table takes 12 + 2 * cell cells. At 45, (45 - 13) / 2 = 16 makes 44; at 36 the raw 11 is
// raised to 12, which fills 36 exactly; at 194 the raw 90 is held at 34, so the table stays 80
// wide.
TEST(ContractLines, WideTablesHaveABidAndAnAskColumn) {
    const tableCase cases[] = {{36, 12}, {37, 12}, {45, 16}, {60, 23}, {81, 34}, {194, 34}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const auto line = [&c](std::string_view label, std::string_view bid, std::string_view ask) {
            return L(label, 10) + " " + R(bid, c.cell) + " " + R(ask, c.cell);
        };
        EXPECT_EQ(linesOf(depthMarket(), c.width), (std::vector<oddsLine>{
                                                       {line("CONTRACT", "BID", "ASK"), oddsLineHeader},
                                                       {line("YES", "0.42 · 45s", "0.45 · 45s"), oddsLineRow},
                                                       {line("YES #2", "0.41 · 45s", "—"), oddsLineRow},
                                                       {line("NO", "0.55 · 45s", "—"), oddsLineRow},
                                                   }));
    }
}

TEST(ContractLines, CellsSayWhyThereIsNoPrice) {
    auto expired = contract("k1:yes:bid:0", "bid:0", "0.42");
    expired.FreshUntil = now - std::chrono::seconds(1);
    auto stateless = contract("k1:yes:ask:0", "ask:0", "");
    stateless.State = "";
    auto suspended = contract("k1:no:bid:0", "bid:0", "0.55");
    suspended.State = "suspended";
    // Too long to keep its age in a 12-cell cell.
    const auto longPrice = contract("k1:no:ask:0", "ask:0", "0.5512345");

    const auto lines = linesOf({expired, stateless, suspended, longPrice}, 36);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 3U);
    EXPECT_EQ((*lines)[1].text, L("YES", 10) + " " + R("expired", 12) + " " + R("Unavailable", 12));
    EXPECT_EQ((*lines)[2].text, L("NO", 10) + " " + R("suspended", 12) + " " + R("0.5512345", 12));
}

TEST(ContractLines, ValuesReachTheCellTerminalSafe) {
    const auto lines = linesOf({contract("k1:yes:bid:0", "bid:0", "0.4\x1b[H")}, 35);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ((*lines)[0].text, "YES bid  0.4 [H · 45s");
}

TEST(ContractLines, MarketsThatAreNotContractTables) {
    auto otherDepth = contract("k1:yes:bid:0", "bid:1", "0.42");
    auto ordinary = row({.marketID = "k1", .selection = "Yes"});
    const std::vector<std::vector<cli::oddsRow>> markets = {
        // The quote side names depth 1 while the selection names depth 0.
        {contract("k1:yes:ask:0", "ask:0", "0.45"), otherDepth},
        // Two rows for the same outcome, depth and side.
        {contract("k1:yes:bid:0", "bid:0", "0.42"), contract("k1:yes:bids:0", "bid:0", "0.43")},
        // A sportsbook row among the contract quotes.
        {contract("k1:yes:bid:0", "bid:0", "0.42"), ordinary},
    };
    // One bad row refuses the whole market, even beside a good quote. The widths lie on both sides
    // of the 35/36 switch because the refusal must not depend on the layout.
    for (std::size_t i = 0; i < markets.size(); ++i) {
        SCOPED_TRACE(i);
        for (const int width : {20, 35, 36, 80}) EXPECT_FALSE(linesOf(markets[i], width).has_value());
    }
}

}  // namespace
}  // namespace brevanta::live
