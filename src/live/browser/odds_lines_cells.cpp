#include "live/browser/odds_lines_cells.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace brevanta::live {
namespace {

constexpr int threeColumnWidth = 45;
constexpr int ageWidth = 8;
constexpr std::string_view ageHeading = "AGE";

int priceWidth(int width, int shownPriceWidth) {
    int c = std::min(std::max(2 * width / 5, 13), 26);
    // A narrow table lets the price take what it needs of the little room there is.
    if (width < 25) c = std::min(std::max(width - 3, 1), std::max(c, shownPriceWidth));
    return c;
}

}  // namespace

std::string oddsColumn(std::string_view text, int width) {
    return support::padRight(support::truncateEnd(support::terminalText(text), std::max(width, 1)), width);
}

std::string oddsRight(std::string_view text, int width) {
    return support::padLeft(support::truncateEnd(support::terminalText(text), width), width);
}

std::string oddsPriceRow(std::string_view left, std::string_view price, std::string_view age, int width) {
    // Measured as it will be shown, so that a control character in a price cannot
    // make it look narrower than it is.
    const std::string shown = support::terminalText(price);
    const int c = priceWidth(width, support::displayWidth(shown));
    if (width >= threeColumnWidth) {
        std::string row = oddsColumn(left, width - c - 12);
        row += "  ";
        row += oddsRight(shown, c);
        row += "  ";
        row += oddsRight(age, ageWidth);
        return row;
    }
    std::string cell = shown;
    if (!age.empty() && age != ageHeading) {
        std::string withAge = shown + " · " + support::terminalText(age);
        if (support::displayWidth(withAge) <= c) cell = std::move(withAge);
    }
    std::string row = oddsColumn(left, width - c - 2);
    row += "  ";
    row += oddsRight(cell, c);
    return row;
}

}  // namespace brevanta::live
