/*
 * Stores a view's cells compactly and finds them again. Cells are appended to a block's text, with
 * the end of each cell and row noted, and a cell's start is the end of the one before it. blocks_
 * and firstRows_ grow and shrink together, which lets a row index be turned into a block and a
 * place in it.
 */
#include "cli/output/view.hpp"

#include <algorithm>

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

// The block that new rows go into, made on first use. Its firstRows_ entry is added in the same
// step to keep the two vectors parallel.
cellRows::block& cellRows::last() {
    if (blocks_.empty()) {
        blocks_.emplace_back();
        firstRows_.push_back(size_);
    }
    return blocks_.back();
}

void cellRows::push_back(std::initializer_list<std::string_view> cells) {
    block& b = last();
    for (const std::string_view cell : cells) {
        b.text.append(cell);
        // Cells "ab", "" and "c" give ends 2, 2 and 3: an empty cell repeats the end before it.
        // Ends are 32-bit, so one block's text has to stay under 4 GiB.
        b.cellEnds.push_back(static_cast<std::uint32_t>(b.text.size()));
    }
    b.rowEnds.push_back(static_cast<std::uint32_t>(b.cellEnds.size()));
    ++size_;
}

void cellRows::push_back(const std::vector<std::string>& cells) {
    block& b = last();
    for (const std::string& cell : cells) {
        b.text.append(cell);
        b.cellEnds.push_back(static_cast<std::uint32_t>(b.text.size()));
    }
    b.rowEnds.push_back(static_cast<std::uint32_t>(b.cellEnds.size()));
    ++size_;
}

void cellRows::reserve(std::size_t rows, std::size_t cellsPerRow, std::size_t textBytes) {
    block& b = last();
    b.rowEnds.reserve(b.rowEnds.size() + rows);
    b.cellEnds.reserve(b.cellEnds.size() + rows * cellsPerRow);
    b.text.reserve(b.text.size() + textBytes);
}

void cellRows::append(cellRows&& later) {
    for (block& b : later.blocks_) {
        if (b.rowEnds.empty()) continue;
        // An empty block of ours (made by reserve) would hide the rows after it.
        if (!blocks_.empty() && blocks_.back().rowEnds.empty()) {
            blocks_.pop_back();
            firstRows_.pop_back();
        }
        // size_ before the addition is the index of the moved block's first row.
        firstRows_.push_back(size_);
        size_ += b.rowEnds.size();
        blocks_.push_back(std::move(b));
    }
    // Its blocks have been moved from, so its counts are reset to match.
    later.clear();
}

void cellRows::clear() noexcept {
    blocks_.clear();
    firstRows_.clear();
    size_ = 0;
}

cellRows::row cellRows::operator[](std::size_t i) const noexcept {
    std::size_t b = 0;
    if (blocks_.size() > 1) {
        // The last block starting at or before i. With first rows 0, 3 and 7, i = 4 stops at the
        // 7, and one back is block 1, local row 1. i must be below size().
        b = static_cast<std::size_t>(std::upper_bound(firstRows_.begin(), firstRows_.end(), i) - firstRows_.begin()) - 1;
    }
    const block& in = blocks_[b];
    const std::size_t local = i - firstRows_[b];
    const std::size_t first = local == 0 ? 0 : in.rowEnds[local - 1];
    return row(&in, first, in.rowEnds[local] - first);
}

// Compares cell by cell, so equal rows match however they're split into blocks.
bool operator==(const cellRows& a, const cellRows& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const cellRows::row x = a[i];
        const cellRows::row y = b[i];
        if (x.size() != y.size()) return false;
        for (std::size_t c = 0; c < x.size(); ++c) {
            if (x[c] != y[c]) return false;
        }
    }
    return true;
}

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
