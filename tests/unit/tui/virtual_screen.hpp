// A tiny terminal for tests: applies the bytes the renderer writes (cursor position,
// erase line, clear screen, SGR, characters with their cell widths) to a grid of cells,
// so that a test can compare what a person would see.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.hpp"

namespace brevanta::tui::testing {

// Cells and cursor persist between apply calls, so successive frames build on one another as on a
// real terminal. It is strict on purpose: output it doesn't model, or text past the right edge,
// throws and fails the test instead of being wrapped or skipped.
class virtualScreen {
public:
    virtualScreen(int width, int height) : width_(width), cells_(static_cast<std::size_t>(height), blankRow(width)) {}

    void apply(std::string_view bytes) {
        while (!bytes.empty()) {
            if (bytes[0] == '\x1b') {
                // escape returns the length of the whole sequence, so its parameters are never
                // printed as text.
                bytes.remove_prefix(escape(bytes));
                continue;
            }
            const auto decoded = support::decodeRune(bytes);
            put(std::string(bytes.substr(0, decoded.size)), support::runeWidth(decoded.rune));
            bytes.remove_prefix(decoded.size);
        }
    }

    // The rows' text, trailing blanks removed.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto& row : cells_) {
            std::string text;
            for (const auto& cell : row) text += cell;
            while (text.ends_with(' ')) text.pop_back();
            out.push_back(text);
        }
        return out;
    }

private:
    static std::vector<std::string> blankRow(int width) { return std::vector<std::string>(static_cast<std::size_t>(width), " "); }

    void put(std::string glyph, int width) {
        if (width == 0) {
            // A combining mark joins the cell before the cursor and doesn't move it. After a wide
            // character that is the empty second cell, which still gives the right text once rows
            // joins the cells. At column 0 the mark is dropped.
            if (column_ > 0) cells_[row_][static_cast<std::size_t>(column_ - 1)] += glyph;
            return;
        }
        if (column_ + width > width_) throw std::runtime_error("text written past the right edge");
        cells_[row_][static_cast<std::size_t>(column_)] = std::move(glyph);
        // The second half holds an empty string, not a blank, so rows doesn't print a space after
        // the wide character.
        if (width == 2) cells_[row_][static_cast<std::size_t>(column_ + 1)] = "";
        column_ += width;
    }

    std::size_t escape(std::string_view bytes) {
        if (bytes.size() < 2 || bytes[1] != '[') throw std::runtime_error("unexpected escape sequence");
        // Scans to the final byte, 0x40 to 0x7e: in "\x1b[2;1H" end stops at 5, the parameters are
        // "2;1" and 6 is returned.
        std::size_t end = 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
        if (end == bytes.size()) throw std::runtime_error("cut-off escape sequence");
        const std::string parameters(bytes.substr(2, end - 2));
        switch (bytes[end]) {
            case 'H': {
                const auto semicolon = parameters.find(';');
                row_ = static_cast<std::size_t>(std::stoi(parameters.substr(0, semicolon)) - 1);
                column_ = std::stoi(parameters.substr(semicolon + 1)) - 1;
                // Row 0 is caught here too, since minus one becomes a huge value as std::size_t.
                if (row_ >= cells_.size()) throw std::runtime_error("cursor moved below the screen");
                break;
            }
            case 'K':
                if (parameters != "2") throw std::runtime_error("only whole lines are erased");
                // Clears the row whatever the column, and leaves the cursor where it is.
                cells_[row_] = blankRow(width_);
                break;
            case 'J':
                if (parameters != "2") throw std::runtime_error("only the whole screen is cleared");
                for (auto& row : cells_) row = blankRow(width_);
                break;
            case 'm': break;
            default: throw std::runtime_error("unexpected escape sequence");
        }
        return end + 1;
    }

    int width_;
    std::vector<std::vector<std::string>> cells_;
    // Zero-based, unlike the one-based positions in the escape sequences.
    std::size_t row_ = 0;
    // Equals width_ once a row is full; the next visible character then throws unless the cursor
    // is moved first.
    int column_ = 0;
};

}  // namespace brevanta::tui::testing
