// A fixture's odds rows as display lines for the width available: grouped by market,
// each market a selection table or an exchange contract table. A pure function of the
// rows, the width and the time, so the same lines serve drawing and scrolling.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "live/browser/odds_lines_cells.hpp"
#include "support/time.hpp"

namespace brevanta::live {

// Rows are in the same market exactly when all five texts are equal.
struct marketKey {
    std::string_view id;
    std::string_view period;
    std::string_view line;
    std::string_view lineUnit;
    std::string_view unit;
    friend bool operator==(const marketKey&, const marketKey&) = default;
};
marketKey marketKeyOf(const cli::oddsRow& row);

struct marketKeyHash {
    std::size_t operator()(const marketKey& key) const noexcept;
};

// A readable label for a row's period ("first half", or a JSON period's description or
// abbreviation); empty when the period says nothing.
std::string oddsPeriodLabel(std::string_view period);

// `width` is the table's width: the screen's or pane's width minus 6, at least 1.
std::vector<oddsLine> oddsLines(std::span<const cli::oddsRow> rows, int width, support::timestamp now);

}  // namespace brevanta::live
