// The display lines of a fixture's odds and the fixed-width cells they are built from;
// every width is in terminal cells.
#pragma once

#include <string>
#include <string_view>

namespace brevanta::live {

enum oddsLineKind : int {
    oddsLineRow = 0,     // a price or contract row
    oddsLineMarket = 1,  // a market heading
    oddsLineHeader = 2,  // a column header line
};

// One line of the odds table, not yet painted.
struct oddsLine {
    std::string text;
    oddsLineKind kind = oddsLineRow;
    friend bool operator==(const oddsLine&, const oddsLine&) = default;
};

// Terminal-safe, cut with "…" to at most max(width, 1) cells and padded on the right.
std::string oddsColumn(std::string_view text, int width);
// Terminal-safe, cut with "…" to at most `width` cells and padded on the left.
std::string oddsRight(std::string_view text, int width);

// One row of a selection table `width` cells wide: the left text, and the price (and
// its age) right-aligned; three columns from 45 cells, two below, where the age only
// stays when it fits beside the price.
std::string oddsPriceRow(std::string_view left, std::string_view price, std::string_view age, int width);

}  // namespace brevanta::live
