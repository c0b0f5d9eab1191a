// Exchange contract markets (bookmaker "2", prices in US dollars per contract) laid out
// as a bid / ask table with one line per contract outcome and depth.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "live/browser/odds_lines_cells.hpp"
#include "support/time.hpp"

namespace brevanta::live {

// One line of a contract table: YES or NO, at a depth from 0 (the best price) to 19.
// Tables list YES before NO, then the best price first.
struct contractSide {
    std::string_view outcome;
    int depth = 0;
    friend bool operator==(const contractSide&, const contractSide&) = default;
};

// The two cells of a contract line; empty means not quoted.
struct prices {
    std::string bid;
    std::string ask;
};

// What a contract quote's selection says about it; quoteSide is "bid" or "ask".
struct contractQuote {
    contractSide side;
    std::string_view quoteSide;
    friend bool operator==(const contractQuote&, const contractQuote&) = default;
};

// The row as a contract quote, or nullopt when it is not one: the exchange's contract
// unit, a selection "<market>:<yes|no>:<bid|ask>[s]:<depth>" and a quote side that
// names the same side and depth.
std::optional<contractQuote> contractQuoteSide(const cli::oddsRow& row);

// The outcome, with " #" and the 1-based depth below the best price (YES #2).
std::string contractLabel(std::string_view outcome, int depth);

// The lines of one market as a contract table `width` cells wide, or nullopt when the
// market is not a contract market: a row that is no contract quote, or two rows for
// the same slot, make it an ordinary one.
std::optional<std::vector<oddsLine>> contractLines(std::span<const cli::oddsRow* const> rows, int width, support::timestamp now);

}  // namespace brevanta::live
