#include "live/browser/odds_lines.hpp"

#include <functional>
#include <unordered_map>

#include "cli/commands/data_views.hpp"
#include "live/browser/odds_lines_contracts.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace brevanta::live {
namespace {

constexpr int headerFromWidth = 36;
constexpr std::string_view unavailable = "Unavailable";

std::string_view trimmed(std::string_view text) {
    std::size_t start = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [rune, size] = support::decodeRune(text.substr(at));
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

void appendSelectionTable(std::vector<oddsLine>& lines, std::span<const cli::oddsRow* const> rows, int width,
                          support::timestamp now) {
    for (const cli::oddsRow* row : rows) {
        const auto shown = cli::presentOdds(now, *row);
        std::string left = shown.selection;
        if (!shown.side.empty()) {
            left += " · ";
            left += shown.side;
        }
        const std::string_view price = firstOf(firstOf(shown.price, shown.state), unavailable);
        const std::string_view age = shown.price.empty() ? std::string_view{} : std::string_view(shown.age);
        lines.push_back({oddsPriceRow(left, price, age, width), oddsLineRow});
    }
}

}  // namespace

marketKey marketKeyOf(const cli::oddsRow& row) { return {row.MarketID, row.Period, row.Line, row.LineUnit, row.Unit}; }

std::size_t marketKeyHash::operator()(const marketKey& key) const noexcept {
    std::size_t seed = 0;
    for (const auto text : {key.id, key.period, key.line, key.lineUnit, key.unit}) {
        seed ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

std::string oddsPeriodLabel(std::string_view period) {
    period = trimmed(period);
    if (period.empty() || period == "null" || period == "source_native") return {};
    if (period.starts_with('{')) {
        if (auto label = jsonPeriodLabel(period); !label.empty()) return label;
    }
    std::string label(period);
    for (char& c : label) {
        if (c == '_') c = ' ';
    }
    return label;
}

std::vector<oddsLine> oddsLines(std::span<const cli::oddsRow> rows, int width, support::timestamp now) {
    // Markets in the order their first rows came, rows in their order within each.
    std::vector<std::vector<const cli::oddsRow*>> markets;
    std::unordered_map<marketKey, std::size_t, marketKeyHash> found;
    found.reserve(rows.size());
    for (const auto& row : rows) {
        const auto [at, added] = found.try_emplace(marketKeyOf(row), markets.size());
        if (added) markets.emplace_back();
        markets[at->second].push_back(&row);
    }

    std::vector<oddsLine> lines;
    lines.reserve(rows.size() + 2 * markets.size() + 1);
    bool headerPending = width >= headerFromWidth;
    for (const auto& market : markets) {
        const cli::oddsRow& first = *market.front();
        std::string label = cli::presentOdds(now, first).market;
        if (const auto period = oddsPeriodLabel(first.Period); !period.empty()) {
            label += " · ";
            label += period;
        }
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
        appendSelectionTable(lines, market, width, now);
    }
    return lines;
}

}  // namespace brevanta::live
