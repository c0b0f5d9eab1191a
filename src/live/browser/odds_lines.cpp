/*
 * Turns a fixture's odds rows into display lines, market by market. Rows are first grouped by a
 * five-text key without changing their order; then each market becomes either the table
 * contractLines makes for it or a plain selection table under its label. Keys, cached labels and
 * the grouped list point into the caller's rows, so those must stay in place until the layout is
 * done.
 */
#include "live/browser/odds_lines.hpp"

#include <functional>
#include <unordered_map>
#include <utility>

#include "cli/commands/data_views.hpp"
#include "live/browser/odds_lines_contracts.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace brevanta::live {
namespace {

constexpr int headerFromWidth = 36;
constexpr std::string_view unavailable = "Unavailable";

std::string_view trimmed(std::string_view text) {
    // The text's size as start means no visible character was found yet, so a text of white space
    // alone gives an empty view.
    std::size_t start = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [rune, size] = support::decodeRune(text.substr(at));
        // Steps by whole characters, since Unicode spaces can take several bytes.
        if (!support::isUnicodeSpace(rune)) {
            if (start == text.size()) start = at;
            end = at + size;
        }
        at += size;
    }
    return start < end ? text.substr(start, end - start) : std::string_view{};
}

// The description or abbreviation of a period sent as a JSON object.
std::string jsonPeriodLabel(std::string_view period) {
    const auto doc = support::json::document::parse(period);
    // An empty label on failure makes oddsPeriodLabel fall back to the raw text.
    if (!doc) return {};
    std::string description;
    std::string abbreviation;
    support::json::objectReader reader(doc->root());
    reader.text("description", description).text("abbreviation", abbreviation);
    if (!reader.finish()) return {};
    auto label = support::terminalText(description);
    return label.empty() ? support::terminalText(abbreviation) : label;
}

std::string_view firstOf(std::string_view a, std::string_view b) { return a.empty() ? b : a; }

// `firstShown` is the first row's presentation, already made for the heading.
void appendSelectionTable(std::vector<oddsLine>& lines, std::span<const cli::oddsRow* const> rows,
                          const cli::presentedOdds& firstShown, int width, support::timestamp now) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Declared outside the choice so that `shown` can refer to it without a copy; the price
        // and age below are views that need it until the line is made.
        cli::presentedOdds later;
        const cli::presentedOdds& shown = i == 0 ? firstShown : (later = cli::presentOdds(now, *rows[i]));
        std::string left = shown.selection;
        if (!shown.side.empty()) {
            left += " · ";
            left += shown.side;
        }
        // Without a price the state stands in its column, then "Unavailable"; the age is left out,
        // as it would have no price to describe.
        const std::string_view price = firstOf(firstOf(shown.price, shown.state), unavailable);
        const std::string_view age = shown.price.empty() ? std::string_view{} : std::string_view(shown.age);
        lines.push_back({oddsPriceRow(left, price, age, width), oddsLineRow});
    }
}

}  // namespace

// The key holds views, so it is valid only as long as the row.
marketKey marketKeyOf(const cli::oddsRow& row) { return {row.MarketID, row.Period, row.Line, row.LineUnit, row.Unit}; }

std::size_t marketKeyHash::operator()(const marketKey& key) const noexcept {
    // The units hardly ever tell markets apart; equality still compares them.
    std::size_t seed = 0;
    for (const auto text : {key.id, key.period, key.line}) {
        // The shifts make the order of the texts count, so that equal texts in swapped places do
        // not simply cancel out.
        seed ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

std::string oddsPeriodLabel(std::string_view period) {
    period = trimmed(period);
    // These values name no period a reader could use, so the market's label goes without one.
    if (period.empty() || period == "null" || period == "source_native") return {};
    if (period.starts_with('{')) {
        if (auto label = jsonPeriodLabel(period); !label.empty()) return label;
    }
    // Also reached by a JSON period without a usable label. "first_half" becomes "first half".
    std::string label(period);
    for (char& c : label) {
        if (c == '_') c = ' ';
    }
    return label;
}

std::vector<oddsLine> oddsLines(std::span<const cli::oddsRow> rows, int width, support::timestamp now) {
    // Markets in the order their first rows came, rows in their order within each: each
    // row's market is found first, then the rows are laid out market by market in one
    // list (a few allocations a frame rather than one list per market).
    std::unordered_map<marketKey, std::size_t, marketKeyHash> found;
    found.reserve(rows.size());
    std::vector<std::size_t> marketOf(rows.size());
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A new market takes the next free number; a known one keeps its own. Until the sums
        // below, `starts` holds the row count of each market.
        const auto [at, added] = found.try_emplace(marketKeyOf(rows[i]), starts.size());
        if (added) starts.push_back(0);
        marketOf[i] = at->second;
        ++starts[at->second];
    }
    std::size_t next = 0;
    // Turns counts into start positions: 2, 1, 3 become 0, 2, 3 and `next` ends at 6. The 6 is
    // added as an end mark, so market m runs from starts[m] up to starts[m + 1].
    for (auto& start : starts) next += std::exchange(start, next);
    starts.push_back(next);
    std::vector<const cli::oddsRow*> grouped(rows.size());
    {
        // A copy serves as the write positions, since `starts` is still needed for the bounds.
        // Going through the rows in order keeps their order within a market.
        auto fill = starts;
        for (std::size_t i = 0; i < rows.size(); ++i) grouped[fill[marketOf[i]]++] = &rows[i];
    }
    const auto marketCount = starts.size() - 1;

    // Many markets share a period; its label is worked out once a layout.
    std::unordered_map<std::string_view, std::string> periodLabels;
    std::vector<oddsLine> lines;
    lines.reserve(rows.size() + 2 * marketCount + 1);
    bool headerPending = width >= headerFromWidth;
    for (std::size_t m = 0; m < marketCount; ++m) {
        const std::span<const cli::oddsRow* const> market(grouped.data() + starts[m], starts[m + 1] - starts[m]);
        // A market exists only because a row created it, so the front is there.
        const cli::oddsRow& first = *market.front();
        const auto firstShown = cli::presentOdds(now, first);
        std::string label = firstShown.market;
        auto period = periodLabels.find(first.Period);
        if (period == periodLabels.end()) period = periodLabels.emplace(first.Period, oddsPeriodLabel(first.Period)).first;
        if (!period->second.empty()) {
            label += " · ";
            label += period->second;
        }
        // Without contract lines the market falls through to the selection table.
        if (auto contract = contractLines(market, width, now)) {
            lines.push_back({label + " · USD/contract", oddsLineMarket});
            lines.insert(lines.end(), std::make_move_iterator(contract->begin()), std::make_move_iterator(contract->end()));
            continue;
        }
        // The selection table's header stands once, above the first ordinary market.
        if (headerPending) {
            lines.push_back({oddsPriceRow("SELECTION", "PRICE", "AGE", width), oddsLineHeader});
            headerPending = false;
        }
        lines.push_back({std::move(label), oddsLineMarket});
        // Reuses the first row's presentation, so no row is presented twice here.
        appendSelectionTable(lines, market, firstShown, width, now);
    }
    return lines;
}

}  // namespace brevanta::live
