/*
 * Builds the table-shaped result that the renderers read. Cells are appended to one text block,
 * and two lists of end offsets mark where cells and rows stop, so a start is the previous end.
 * Rows {"ab", ""} and {"c"} give the text "abc", cell ends 2, 2, 3 and row ends 2, 3.
 */
#include "cli/view.hpp"

namespace brevanta::cli {

std::vector<std::size_t> columnIndices(const std::vector<column>& columns, bool showWide) {
    std::vector<std::size_t> indices;
    indices.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].wide || showWide) indices.push_back(i);
    }
    return indices;
}

cellRows::cellRows(std::initializer_list<std::initializer_list<std::string_view>> rows) {
    for (const auto& cells : rows) push_back(cells);
}

cellRows::cellRows(const std::vector<std::vector<std::string>>& rows) {
    for (const auto& cells : rows) push_back(cells);
}

// An empty cell repeats the previous end and reads back as an empty view. Appending may move the
// block, so views taken from earlier cells must not be used afterwards.
void cellRows::addCell(std::string_view text) {
    text_.append(text);
    cellEnds_.push_back(static_cast<std::uint32_t>(text_.size()));
}

// Closes the row over the cells added since the last call; with none added, the row has size 0.
void cellRows::endRow() { rowEnds_.push_back(static_cast<std::uint32_t>(cellEnds_.size())); }

void cellRows::push_back(std::initializer_list<std::string_view> cells) {
    for (const std::string_view cell : cells) addCell(cell);
    endRow();
}

void cellRows::push_back(const std::vector<std::string>& cells) {
    for (const std::string& cell : cells) addCell(cell);
    endRow();
}

void cellRows::reserve(std::size_t rows, std::size_t cellsPerRow, std::size_t textBytes) {
    rowEnds_.reserve(rows);
    cellEnds_.reserve(rows * cellsPerRow);
    text_.reserve(textBytes);
}

void cellRows::clear() noexcept {
    text_.clear();
    cellEnds_.clear();
    rowEnds_.clear();
}

// Copies the cells, so the result stays valid after the rows change or go away.
std::vector<std::string> cellRows::row::strings() const {
    std::vector<std::string> cells;
    cells.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) cells.emplace_back((*this)[i]);
    return cells;
}

view factView(std::string title, cellRows rows) {
    view v;
    v.title = std::move(title);
    v.columns = {column{.name = "Field"}, column{.name = "Value"}};
    v.rows = std::move(rows);
    return v;
}

}  // namespace brevanta::cli
