// Odds rows for the odds-line tests, described by the few fields a case cares about,
// and the fixed clock they are read at.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

namespace brevanta::live::testing {

using namespace std::chrono_literals;

// 2025-03-07T18:30:00Z.
inline constexpr support::timestamp now{std::chrono::seconds(1'741'372'200)};

// A quote as a case describes it. By default an active decimal-odds quote of a
// sportsbook, fresh for another minute and confirmed 45 seconds ago.
struct quote {
    std::string_view marketID = "mw";
    std::string_view market = "Match winner";
    std::string_view selectionID = "";
    std::string_view selection = "";
    std::string_view value = "2.5";
    std::string_view state = "active";
    std::string_view unit = "decimal_odds";
    std::string_view bookmaker = "4";
    std::string_view line = "";
    std::string_view lineUnit = "";
    std::string_view period = "";
    std::string_view side = "";
    std::string_view quoteSide = "";
    std::chrono::seconds freshFor = 60s;
    std::chrono::seconds confirmedAgo = 45s;
};

inline cli::oddsRow row(const quote& q) {
    cli::oddsRow r;
    r.Bookmaker = q.bookmaker;
    r.Sport = "soccer";
    r.FixtureID = "fx1";
    r.FixtureRef = "c1_fx1";
    r.SourceID = "7";
    r.MarketID = q.marketID;
    r.Market = q.market;
    r.SelectionID = q.selectionID.empty() ? q.selection : q.selectionID;
    r.Selection = q.selection;
    r.Line = q.line;
    r.LineUnit = q.lineUnit;
    r.Period = q.period;
    r.Unit = q.unit;
    r.Value = q.value;
    r.Side = q.side;
    r.QuoteSide = q.quoteSide;
    r.State = q.state;
    r.FreshUntil = now + q.freshFor;
    r.Evidence.Mode = "snapshot";
    r.Evidence.ConfirmedAt = now - q.confirmedAgo;
    return r;
}

// A quote of the exchange's contract market "k1": "Rain at kickoff".
inline cli::oddsRow contract(std::string_view selectionID, std::string_view quoteSide, std::string_view value) {
    return row({.marketID = "k1",
                .market = "Rain at kickoff",
                .selectionID = selectionID,
                .selection = selectionID,
                .value = value,
                .unit = "usd_per_contract",
                .bookmaker = "2",
                .quoteSide = quoteSide});
}

// The text left-aligned in `width` cells, and right-aligned.
inline std::string L(std::string_view text, int width) { return support::padRight(text, width); }
inline std::string R(std::string_view text, int width) { return support::padLeft(text, width); }

}  // namespace brevanta::live::testing
