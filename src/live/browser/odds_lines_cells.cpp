#include "live/browser/odds_lines_cells.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "support/text.hpp"

namespace brevanta::live {
namespace {

constexpr int threeColumnWidth = 45;
constexpr int ageWidth = 8;
constexpr std::string_view ageHeading = "AGE";
constexpr std::string_view joiner = " · ";
constexpr int joinerCells = 3;

// The cells of printable ASCII with the middle dot that joins most cells, all safe
// and one cell each; -1 for any other text.
int plainCells(std::string_view text) noexcept {
    int cells = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            ++cells;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB7) {
            ++cells;
            ++i;
        } else {
            return -1;
        }
    }
    return cells;
}

void appendSpaces(std::string& line, int count) {
    if (count > 0) line.append(static_cast<std::size_t>(count), ' ');
}

int priceWidth(int width, int shownPriceWidth) {
    int c = std::min(std::max(2 * width / 5, 13), 26);
    // A narrow table lets the price take what it needs of the little room there is.
    if (width < 25) c = std::min(std::max(width - 3, 1), std::max(c, shownPriceWidth));
    return c;
}

}  // namespace

cellText::cellText(std::string_view text) {
    if (const int cells = plainCells(text); cells >= 0) {
        // Of these characters only the space is white space.
        const auto first = text.find_first_not_of(' ');
        if (first == std::string_view::npos) return;
        const auto last = text.find_last_not_of(' ');
        text_ = text.substr(first, last - first + 1);
        cells_ = cells - static_cast<int>(text.size() - text_.size());
        return;
    }
    cleaned_ = support::terminalText(text);
    text_ = cleaned_;
    cells_ = support::displayWidth(text_);
}

cellText::cellText(std::string safe, int cells) : cleaned_(std::move(safe)), text_(cleaned_), cells_(cells) {}

void appendColumn(std::string& line, const cellText& cell, int width) {
    const int room = std::max(width, 1);
    if (cell.cells() <= room) {
        line += cell.text();
        appendSpaces(line, width - cell.cells());
        return;
    }
    const std::string cut = support::truncateEnd(cell.text(), room);
    line += cut;
    appendSpaces(line, width - support::displayWidth(cut));
}

void appendRight(std::string& line, const cellText& cell, int width) {
    if (cell.cells() <= width) {
        appendSpaces(line, width - cell.cells());
        line += cell.text();
        return;
    }
    const std::string cut = support::truncateEnd(cell.text(), width);
    appendSpaces(line, width - support::displayWidth(cut));
    line += cut;
}

std::string oddsColumn(std::string_view text, int width) {
    std::string line;
    appendColumn(line, cellText(text), width);
    return line;
}

std::string oddsRight(std::string_view text, int width) {
    std::string line;
    appendRight(line, cellText(text), width);
    return line;
}

std::string oddsPriceRow(std::string_view left, std::string_view price, std::string_view age, int width) {
    // Measured as shown, so that a control character in a price cannot make it look
    // narrower than it is.
    const cellText shown(price);
    const int c = priceWidth(width, shown.cells());
    std::string row;
    row.reserve(static_cast<std::size_t>(std::max(width, 0)) + 16);
    if (width >= threeColumnWidth) {
        appendColumn(row, cellText(left), width - c - 12);
        row += "  ";
        appendRight(row, shown, c);
        row += "  ";
        appendRight(row, cellText(age), ageWidth);
        return row;
    }
    std::optional<cellText> withAge;
    if (!age.empty() && age != ageHeading) {
        const cellText shownAge(age);
        if (shown.text().empty() || shownAge.text().empty()) {
            // The joiner's spaces would stand at an end and be trimmed.
            withAge.emplace(std::string(price) + std::string(joiner) + std::string(age));
        } else {
            std::string joined(shown.text());
            joined += joiner;
            joined += shownAge.text();
            withAge.emplace(std::move(joined), shown.cells() + joinerCells + shownAge.cells());
        }
        if (withAge->cells() > c) withAge.reset();
    }
    appendColumn(row, cellText(left), width - c - 2);
    row += "  ";
    appendRight(row, withAge ? *withAge : shown, c);
    return row;
}

}  // namespace brevanta::live
