/*
 * Turns the rows of one market into bid and ask lines, or declines the market as a whole.
 * contractLines has contractQuoteSide read outcome, depth and quote side from each row, then puts
 * the text from contractCell into the slot those three name. Lines are built only once every row
 * has a slot of its own, and in slot order, so the order of the incoming rows does not show.
 */
#include "live/browser/odds_lines_contracts.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "cli/commands/data_views.hpp"

namespace brevanta::live {
namespace {

constexpr std::string_view exchangeBook = "2";
constexpr std::string_view contractUnit = "usd_per_contract";
// Also sizes the slot table and its index arithmetic: depths 0 to 19 for two outcomes make 40
// slots.
constexpr int deepest = 19;
constexpr int labelWidth = 10;
// The label, two spaces and two cells at their 12-cell minimum need 10 + 1 + 12 + 1 + 12 = 36
// cells.
constexpr int narrowWidth = 36;
constexpr std::string_view unquoted = "—";
constexpr std::string_view unavailable = "Unavailable";

std::optional<int> depthOf(std::string_view text) {
    // from_chars would accept a minus sign, so anything but digits is turned away first; a number
    // too large for int fails in from_chars itself.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int depth = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), depth);
    if (failure != std::errc{} || end != text.data() + text.size() || depth > deepest) return std::nullopt;
    return depth;
}

// The price of a quoted row, with its age where both fit in a cell; otherwise why
// there is no price.
std::string contractCell(const cli::oddsRow& row, support::timestamp now, int cellWidth) {
    const auto shown = cli::presentOdds(now, row);
    if (shown.price.empty()) return shown.state.empty() ? std::string(unavailable) : shown.state;
    // Measured in cells, since bytes and cells differ outside ASCII. In a 12-cell column "0.52"
    // with age "12s" needs 4 + 3 + 3 = 10 and keeps its age; a 7-cell value would need 13 and
    // loses it.
    const cellText value(row.Value);
    std::string cell(value.text());
    // Ages are written in digits and unit letters: safe as they stand.
    if (!shown.age.empty() && value.cells() + 3 + static_cast<int>(shown.age.size()) <= cellWidth) {
        cell += " · ";
        cell += shown.age;
    }
    return cell;
}

// The result may point into the cell, so the cell must outlive it.
std::string_view orUnquoted(const std::string& cell) { return cell.empty() ? unquoted : std::string_view(cell); }

}  // namespace

std::optional<contractQuote> contractQuoteSide(const cli::oddsRow& row) {
    if (row.Bookmaker != exchangeBook || row.Unit != contractUnit) return std::nullopt;
    std::string_view selection = row.SelectionID;
    // The market id is removed as a whole before splitting, so colons inside it do no harm: market
    // "m1" and selection "m1:yes:bids:1" leave "yes:bids:1".
    if (!selection.starts_with(row.MarketID) || selection.substr(row.MarketID.size()).substr(0, 1) != ":") {
        return std::nullopt;
    }
    selection.remove_prefix(row.MarketID.size() + 1);
    const auto firstColon = selection.find(':');
    if (firstColon == std::string_view::npos) return std::nullopt;
    const auto secondColon = selection.find(':', firstColon + 1);
    if (secondColon == std::string_view::npos || selection.find(':', secondColon + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto outcome = selection.substr(0, firstColon);
    auto quoteSide = selection.substr(firstColon + 1, secondColon - firstColon - 1);
    const auto depthText = selection.substr(secondColon + 1);

    contractQuote quote;
    if (outcome == "yes") {
        // Outcome and quote side are set from literals, not views into the row, so a quote stays
        // valid after its row is gone.
        quote.side.outcome = "YES";
    } else if (outcome == "no") {
        quote.side.outcome = "NO";
    } else {
        return std::nullopt;
    }
    if (quoteSide.ends_with('s')) quoteSide.remove_suffix(1);
    if (quoteSide == "bid") {
        quote.quoteSide = "bid";
    } else if (quoteSide == "ask") {
        quote.quoteSide = "ask";
    } else {
        return std::nullopt;
    }
    const auto depth = depthOf(depthText);
    if (!depth) return std::nullopt;
    quote.side.depth = *depth;

    // The row's own side must name the same slot, or the selection cannot be trusted.
    const std::string_view stated = row.QuoteSide.empty() ? row.Side : row.QuoteSide;
    // The length test comes first: it keeps the index below in range and leaves no room for extra
    // text. For "bid" and "1" only "bid:1" passes, 3 + 1 + 1 characters; the depth must match as
    // text, so "01" does not equal "1".
    if (stated.size() != quote.quoteSide.size() + 1 + depthText.size() || !stated.starts_with(quote.quoteSide) ||
        stated[quote.quoteSide.size()] != ':' || !stated.ends_with(depthText)) {
        return std::nullopt;
    }
    return quote;
}

std::string contractLabel(std::string_view outcome, int depth) {
    std::string label(outcome);
    if (depth != 0) {
        label += " #";
        label += std::to_string(depth + 1);
    }
    return label;
}

std::optional<std::vector<oddsLine>> contractLines(std::span<const cli::oddsRow* const> rows, int width, support::timestamp now) {
    // Most markets are ordinary, which their first row already shows: no table to set up.
    if (rows.empty() || !contractQuoteSide(*rows.front())) return std::nullopt;
    // Width 60 gives (60 - 13) / 2 = 23 cells per column; the 34-cell ceiling is reached at width
    // 81.
    const int cellWidth = std::max(std::min((width - 13) / 2, 34), 12);
    // Every side there can be, in table order: YES then NO, each from the best price down.
    std::array<std::optional<prices>, 2 * (deepest + 1)> table;
    for (const cli::oddsRow* row : rows) {
        const auto quote = contractQuoteSide(*row);
        if (!quote) return std::nullopt;
        // YES fills slots 0 to 19 and NO 20 to 39, so NO at depth 1 lands in slot 21.
        const auto at = static_cast<std::size_t>((quote->side.outcome == "YES" ? 0 : deepest + 1) + quote->side.depth);
        auto& slots = table[at] ? *table[at] : table[at].emplace();
        std::string& slot = quote->quoteSide == "bid" ? slots.bid : slots.ask;
        // A second row for the same slot, such as one spelled "bid" and one "bids" at equal depth,
        // rejects the market rather than overwriting a price.
        if (!slot.empty()) return std::nullopt;
        slot = contractCell(*row, now, cellWidth);
    }
    // The inverse of the slot index above: 21 gives NO at depth 21 % 20 = 1. Change both together.
    const auto sideAt = [](std::size_t at) {
        const int depth = static_cast<int>(at) % (deepest + 1);
        return contractSide{static_cast<int>(at) <= deepest ? "YES" : "NO", depth};
    };

    std::vector<oddsLine> lines;
    if (width < narrowWidth) {
        for (std::size_t at = 0; at < table.size(); ++at) {
            if (!table[at]) continue;
            const auto side = sideAt(at);
            const auto label = contractLabel(side.outcome, side.depth);
            lines.push_back({label + " bid  " + std::string(orUnquoted(table[at]->bid)), oddsLineRow});
            lines.push_back({label + " ask  " + std::string(orUnquoted(table[at]->ask)), oddsLineRow});
        }
        return lines;
    }
    const auto tableLine = [cellWidth](std::string_view label, std::string_view bid, std::string_view ask) {
        std::string line;
        line.reserve(static_cast<std::size_t>(labelWidth + 2 * cellWidth) + 16);
        appendColumn(line, cellText(label), labelWidth);
        line += ' ';
        appendRight(line, cellText(bid), cellWidth);
        line += ' ';
        appendRight(line, cellText(ask), cellWidth);
        return line;
    };
    // The headings go through the same layout as the rows, so they stay above their columns.
    lines.push_back({tableLine("CONTRACT", "BID", "ASK"), oddsLineHeader});
    for (std::size_t at = 0; at < table.size(); ++at) {
        if (!table[at]) continue;
        const auto side = sideAt(at);
        lines.push_back(
            {tableLine(contractLabel(side.outcome, side.depth), orUnquoted(table[at]->bid), orUnquoted(table[at]->ask)),
             oddsLineRow});
    }
    return lines;
}

}  // namespace brevanta::live
