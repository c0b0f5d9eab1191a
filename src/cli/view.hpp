// What every command renders: a table-shaped description of its result for people
// and for tab-separated output.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace brevanta::cli {

struct column {
    std::string name;
    bool right = false;     // right-aligned in boxed tables
    bool optional = false;  // the table fitter may drop it
    bool wide = false;      // shown only with --wide
};

struct view {
    std::string title;
    std::vector<column> columns;
    // One cell per column, in column order; an empty string is an empty cell.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> notes;
    std::vector<std::string> footer;
    std::string empty;
};

// Positions of the columns to show: the non-wide ones, and the wide ones too when
// `showWide` is set, in order.
std::vector<std::size_t> columnIndices(const std::vector<column>& columns, bool showWide);

// A two-column "Field"/"Value" view.
view factView(std::string title, std::vector<std::vector<std::string>> rows);

}  // namespace brevanta::cli
