// What every command renders: a table-shaped description of its result for people
// and for tab-separated output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace brevanta::cli {

struct column {
    std::string name;
    bool right = false;     // right-aligned in boxed tables
    bool optional = false;  // the table fitter may drop it
    bool wide = false;      // shown only with --wide
};

// The cells of a view, row by row, in one block of text. A page of ten thousand
// quotes makes a quarter of a million cells; a string each would cost more memory
// than the page itself.
class cellRows {
public:
    // One row: its cells as views into the block.
    class row {
    public:
        std::size_t size() const noexcept { return count_; }
        std::string_view operator[](std::size_t i) const noexcept { return rows_->cell(first_ + i); }
        std::vector<std::string> strings() const;

    private:
        friend class cellRows;
        row(const cellRows* rows, std::size_t first, std::size_t count) : rows_(rows), first_(first), count_(count) {}
        const cellRows* rows_;
        std::size_t first_;
        std::size_t count_;
    };

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = row;

        iterator() = default;
        row operator*() const noexcept { return (*rows_)[index_]; }
        iterator& operator++() noexcept {
            ++index_;
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.index_ == b.index_; }

    private:
        friend class cellRows;
        iterator(const cellRows* rows, std::size_t index) : rows_(rows), index_(index) {}
        const cellRows* rows_ = nullptr;
        std::size_t index_ = 0;
    };

    cellRows() = default;
    cellRows(std::initializer_list<std::initializer_list<std::string_view>> rows);
    cellRows(const std::vector<std::vector<std::string>>& rows);

    void push_back(std::initializer_list<std::string_view> cells);
    void push_back(const std::vector<std::string>& cells);
    // Room for `rows` rows of `cellsPerRow` cells and `textBytes` bytes of text.
    void reserve(std::size_t rows, std::size_t cellsPerRow, std::size_t textBytes = 0);
    void clear() noexcept;

    std::size_t size() const noexcept { return rowEnds_.size(); }
    bool empty() const noexcept { return rowEnds_.empty(); }
    row operator[](std::size_t i) const noexcept {
        const std::size_t first = i == 0 ? 0 : rowEnds_[i - 1];
        return row(this, first, rowEnds_[i] - first);
    }
    iterator begin() const noexcept { return iterator(this, 0); }
    iterator end() const noexcept { return iterator(this, size()); }

    friend bool operator==(const cellRows& a, const cellRows& b) noexcept {
        return a.text_ == b.text_ && a.cellEnds_ == b.cellEnds_ && a.rowEnds_ == b.rowEnds_;
    }

private:
    std::string_view cell(std::size_t index) const noexcept {
        const std::size_t start = index == 0 ? 0 : cellEnds_[index - 1];
        return std::string_view(text_).substr(start, cellEnds_[index] - start);
    }
    void addCell(std::string_view text);
    void endRow();

    std::string text_;
    std::vector<std::uint32_t> cellEnds_;  // where each cell ends in text_
    std::vector<std::uint32_t> rowEnds_;   // where each row ends in cellEnds_
};

struct view {
    std::string title;
    std::vector<column> columns;
    // One cell per column, in column order; an empty string is an empty cell.
    cellRows rows;
    std::vector<std::string> notes;
    std::vector<std::string> footer;
    std::string empty;
};

// Positions of the columns to show: the non-wide ones, and the wide ones too when
// `showWide` is set, in order.
std::vector<std::size_t> columnIndices(const std::vector<column>& columns, bool showWide);

// A two-column "Field"/"Value" view.
view factView(std::string title, cellRows rows);

}  // namespace brevanta::cli
