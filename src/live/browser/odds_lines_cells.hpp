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

// Text made terminal-safe, with the cells it occupies. Every frame lays out thousands
// of cells, so plain text is measured where it lies and only other text is copied to
// be cleaned. Refers to the text it is given; not copied or moved, since it may refer
// to itself.
class cellText {
public:
    explicit cellText(std::string_view text);
    // Text already terminal-safe, of known width.
    cellText(std::string safe, int cells);
    cellText(const cellText&) = delete;
    cellText& operator=(const cellText&) = delete;

    std::string_view text() const noexcept { return text_; }
    int cells() const noexcept { return cells_; }

private:
    std::string cleaned_;
    std::string_view text_;
    int cells_ = 0;
};

// Terminal-safe, cut with "…" to at most max(width, 1) cells and padded on the right.
std::string oddsColumn(std::string_view text, int width);
// Terminal-safe, cut with "…" to at most `width` cells and padded on the left.
std::string oddsRight(std::string_view text, int width);
// The same cells appended to a line under construction.
void appendColumn(std::string& line, const cellText& cell, int width);
void appendRight(std::string& line, const cellText& cell, int width);

// One row of a selection table `width` cells wide: the left text, and the price (and
// its age) right-aligned; three columns from 45 cells, two below, where the age only
// stays when it fits beside the price.
std::string oddsPriceRow(std::string_view left, std::string_view price, std::string_view age, int width);

}  // namespace brevanta::live
