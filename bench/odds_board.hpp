// Two 2,000-quote boards of one fixture for the odds benchmarks: sportsbook markets
// (lines, periods, sides, some stale quotes) and exchange contract markets with 20
// depths on both sides.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "support/time.hpp"

namespace brevanta::bench {

using namespace std::chrono_literals;

// A fixed instant keeps the split between fresh and stale quotes the same in every run.
inline constexpr support::timestamp oddsNow{std::chrono::seconds(1'741'372'200)};
inline constexpr int boardRows = 2000;

// Rows hold views into text, so a board may be moved but a copy's rows would still point into the
// original. A deque leaves existing strings in place when it grows at the end; a vector would move
// them and break the views.
struct board {
    std::deque<std::string> text;  // what the rows' views point into
    std::vector<cli::oddsRow> rows;

    std::string_view keep(std::string value) { return text.emplace_back(std::move(value)); }

    // Fills the fields both boards share. The remainders overlap: row 0 is suspended, stale and
    // retained at once. Confirmation times lie 3 to 202 seconds back.
    cli::oddsRow quote(int i) {
        cli::oddsRow r;
        r.Sport = "soccer";
        r.FixtureID = "fx-20250307-ars-che";
        r.FixtureRef = "c1_8f2a61d0e4";
        r.SourceID = "48213";
        r.State = i % 17 == 0 ? "suspended" : "active";
        r.FreshUntil = oddsNow + (i % 23 == 0 ? -5s : 90s);
        r.Evidence.Mode = i % 41 == 0 ? "retained_snapshot" : "snapshot";
        r.Evidence.ConfirmedAt = oddsNow - std::chrono::seconds(3 + i % 200);
        return r;
    }
};

inline board sportsbookBoard() {
    static constexpr std::string_view periods[] = {"", "first_half", R"({"description":"2nd Half","abbreviation":"2H"})"};
    static constexpr std::string_view names[] = {"Arsenal", "Chelsea", "Draw", "Over", "Under"};
    board b;
    for (int i = 0; i < boardRows; ++i) {
        const int market = i / 5;
        auto r = b.quote(i);
        r.Bookmaker = "4";
        r.MarketID = b.keep(fmt::format("m{}", market % 40));
        r.Market = b.keep(fmt::format("Alternative total goals {}", market % 40));
        r.Line = b.keep(fmt::format("{}.5", market / 40));
        r.LineUnit = "goals";
        r.Period = periods[market % 3];
        r.SelectionID = b.keep(fmt::format("m{}:{}", market, i % 5));
        r.Selection = names[i % 5];
        r.Side = i % 5 >= 3 ? "over" : "quote";
        r.Unit = "decimal_odds";
        r.Value = b.keep(fmt::format("{}.{:02}", 1 + i % 9, i % 100));
        b.rows.push_back(r);
    }
    return b;
}

// Yields 25 markets; row 1999 is market 24, no, ask, depth 19.
inline board exchangeBoard() {
    board b;
    for (int i = 0; i < boardRows; ++i) {
        // 80 quotes a market: yes and no, bids and asks, 20 depths each.
        const int market = i / 80;
        const auto outcome = (i / 40) % 2 == 0 ? "yes" : "no";
        const auto side = (i / 20) % 2 == 0 ? "bid" : "ask";
        const int depth = i % 20;
        auto r = b.quote(i);
        r.Bookmaker = "2";
        r.MarketID = b.keep(fmt::format("KX-RAIN-{}", market));
        r.Market = b.keep(fmt::format("Rain in city {} at kickoff", market));
        r.SelectionID = b.keep(fmt::format("KX-RAIN-{}:{}:{}s:{}", market, outcome, side, depth));
        r.QuoteSide = b.keep(fmt::format("{}:{}", side, depth));
        r.Unit = "usd_per_contract";
        // The remainder is a multiple of 7 up to 91, so prices run from 0.01 to 0.92.
        r.Value = b.keep(fmt::format("0.{:02}", 1 + (i * 7) % 98));
        b.rows.push_back(r);
    }
    return b;
}

}  // namespace brevanta::bench
