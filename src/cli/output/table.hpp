// Boxed tables fitted to the terminal: optional columns are dropped from the right
// until the table fits, and a table that still doesn't fit is printed stacked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app/app.hpp"
#include "cli/output/view.hpp"

namespace brevanta::cli {

struct borderSet {
    std::string_view topLeft, topRight, bottomLeft, bottomRight;
    std::string_view horizontal, vertical;
    std::string_view headerLeft, headerRight, headerCross;
    std::string_view topJoin, bottomJoin;
};

const borderSet& roundedBorders();
const borderSet& asciiBorders();

// terminalText of the cell, or a dash when that is empty.
std::string displayCell(std::string_view cell, bool ascii);
bool emptyColumn(std::size_t position, const cellRows& rows);
int widthOf(const std::vector<std::size_t>& selected, const view& v);
std::vector<std::size_t> fitColumns(const std::vector<std::size_t>& selected, int available, const view& v);
std::string boxedTable(const app& a, const std::vector<std::size_t>& selected, const view& v);
void writeStacked(std::string& buffer, const std::vector<std::size_t>& selected, bool ascii, const view& v);
support::status writeTable(const app& a, const view& v);

}  // namespace brevanta::cli
