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

// The cells of a view, row by row, in blocks of text. A page of ten thousand quotes
// makes a quarter of a million cells; a string each would cost more memory than the
// page itself. Rows are usually in one block; appending another set of rows moves its
// blocks over, so parts built side by side join without a copy.
class cellRows {
    struct block {
        std::string text;
        std::vector<std::uint32_t> cellEnds;  // where each cell ends in text
        std::vector<std::uint32_t> rowEnds;   // where each row ends in cellEnds
    };

public:
    // One row: its cells as views into its block.
    class row {
    public:
        std::size_t size() const noexcept { return count_; }
        std::string_view operator[](std::size_t i) const noexcept {
            const std::size_t index = first_ + i;
            const std::size_t start = index == 0 ? 0 : block_->cellEnds[index - 1];
            return std::string_view(block_->text).substr(start, block_->cellEnds[index] - start);
        }
        std::vector<std::string> strings() const;

    private:
        friend class cellRows;
        row(const block* b, std::size_t first, std::size_t count) : block_(b), first_(first), count_(count) {}
        const block* block_;
        std::size_t first_;
        std::size_t count_;
    };

    // Walks the rows block by block.
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = row;

        iterator() = default;
        row operator*() const noexcept {
            const block& b = rows_->blocks_[block_];
            const std::size_t first = local_ == 0 ? 0 : b.rowEnds[local_ - 1];
            return row(&b, first, b.rowEnds[local_] - first);
        }
        iterator& operator++() noexcept {
            ++index_;
            if (++local_ == rows_->blocks_[block_].rowEnds.size()) {
                local_ = 0;
                // Skips the empty blocks reservations leave.
                do {
                    ++block_;
                } while (block_ < rows_->blocks_.size() && rows_->blocks_[block_].rowEnds.empty());
            }
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.index_ == b.index_; }

    private:
        friend class cellRows;
        iterator(const cellRows* rows, std::size_t index) : rows_(rows), index_(index) {
            if (index_ < rows_->size_) {
                while (rows_->blocks_[block_].rowEnds.empty()) ++block_;
            }
        }
        const cellRows* rows_ = nullptr;
        std::size_t index_ = 0;
        std::size_t block_ = 0;
        std::size_t local_ = 0;
    };

    cellRows() = default;
    cellRows(std::initializer_list<std::initializer_list<std::string_view>> rows);
    cellRows(const std::vector<std::vector<std::string>>& rows);

    void push_back(std::initializer_list<std::string_view> cells);
    void push_back(const std::vector<std::string>& cells);
    // Room for `rows` more rows of `cellsPerRow` cells and `textBytes` bytes of text.
    void reserve(std::size_t rows, std::size_t cellsPerRow, std::size_t textBytes = 0);
    // The rows of `later` after these.
    void append(cellRows&& later);
    void clear() noexcept;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    row operator[](std::size_t i) const noexcept;
    iterator begin() const noexcept { return iterator(this, 0); }
    iterator end() const noexcept { return iterator(this, size()); }

    friend bool operator==(const cellRows& a, const cellRows& b);

private:
    block& last();

    std::vector<block> blocks_;
    std::vector<std::size_t> firstRows_;  // the index of each block's first row
    std::size_t size_ = 0;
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
