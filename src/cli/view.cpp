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

view factView(std::string title, std::vector<std::vector<std::string>> rows) {
    view v;
    v.title = std::move(title);
    v.columns = {column{.name = "Field"}, column{.name = "Value"}};
    v.rows = std::move(rows);
    return v;
}

}  // namespace brevanta::cli
