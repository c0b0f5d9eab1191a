/*
 * Renders a view as a boxed table, or as stacked name and value lines when the box would be wider
 * than the terminal. Columns are passed around as positions in the view's column list. writeTable
 * measures the candidate columns once and hands that vector of widths, indexed by position, to the
 * fitting, the width check and the drawing. The public helpers that take only a view measure for
 * themselves and then use the same internals. Text is built in one string and written at the end.
 */
#include "cli/output/table.hpp"

#include <algorithm>
#include <optional>

#include "support/text.hpp"

namespace brevanta::cli {
namespace {

// Bold cyan, for header cells. appendCell closes each styled cell with resetStyle, so borders stay
// in the terminal's own colour.
constexpr std::string_view headerStyle = "\x1b[1;36m";
constexpr std::string_view resetStyle = "\x1b[0m";

// The width of a cell that terminalText leaves as it is: printable text without
// unsafe characters, invalid bytes or white space at either end. Most cells are like
// this; knowing it saves a copy per cell on pages of thousands of rows.
std::optional<int> unchangedWidth(std::string_view cell) {
    // An empty cell isn't shown as it is: displayCell turns it into a dash.
    if (cell.empty()) return std::nullopt;
    // Printable ASCII takes one terminal column per byte, so the byte count is the width. Bytes
    // from 0x80 up fail the test whether char is signed (negative) or unsigned (above 0x7f).
    if (cell.front() != ' ' && cell.back() != ' ' &&
        std::all_of(cell.begin(), cell.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) {
        return static_cast<int>(cell.size());
    }
    int width = 0;
    char32_t rune = 0;
    for (std::string_view rest = cell; !rest.empty();) {
        const auto decoded = support::decodeRune(rest);
        rune = decoded.rune;
        // A replacement rune of size 1 stands for a byte that didn't decode. A real U+FFFD in the
        // text takes three bytes and passes.
        if (rune == support::replacementRune && decoded.size == 1) return std::nullopt;
        if (support::unsafeTerminalRune(rune)) return std::nullopt;
        // `rest` has the cell's full size only at the first rune, so this catches leading white
        // space.
        if (rest.size() == cell.size() && support::isUnicodeSpace(rune)) return std::nullopt;
        width += support::runeWidth(rune);
        rest.remove_prefix(decoded.size);
    }
    // `rune` still holds the last rune decoded, so this catches trailing white space.
    if (support::isUnicodeSpace(rune)) return std::nullopt;
    return width;
}

// A cell as shown: the text of displayCell and its width.
class shownCell {
public:
    // Uses either text_ or owned_. text_ borrows the caller's cell, which must outlive this
    // object. owned_ is never empty once filled, as displayCell gives at least a dash, so text()
    // can choose by testing it.
    shownCell(std::string_view cell, bool ascii) {
        if (const auto width = unchangedWidth(cell)) {
            text_ = cell;
            width_ = *width;
        } else {
            owned_ = displayCell(cell, ascii);
            width_ = support::displayWidth(owned_);
        }
    }
    std::string_view text() const noexcept { return owned_.empty() ? text_ : std::string_view(owned_); }
    int width() const noexcept { return width_; }

private:
    std::string_view text_;
    std::string owned_;
    int width_ = 0;
};

// Content width of every column: the widest of its name and its cells. The dash of
// an empty cell is one cell in both border sets. Only the columns that may be shown
// are measured.
std::vector<int> contentWidths(const view& v, const std::vector<std::size_t>& positions) {
    // One entry per column of the view, so it can be indexed by position. Columns outside
    // `positions` stay 0, so later selections must be a subset of the measured ones.
    std::vector<int> widths(v.columns.size());
    for (const std::size_t position : positions) widths[position] = support::displayWidth(v.columns[position].name);
    // Row by row: a row's cells lie together.
    for (const auto& row : v.rows) {
        for (const std::size_t position : positions) {
            widths[position] = std::max(widths[position], shownCell(row[position], false).width());
        }
    }
    return widths;
}

// Each column adds its content, two padding spaces and one border; the 1 is the remaining outer
// border. Widths 4 and 6 give 1 + 7 + 9 = 17.
int tableWidth(const std::vector<std::size_t>& selected, const std::vector<int>& widths) {
    int total = 1;
    for (const std::size_t position : selected) total += widths[position] + 3;
    return total;
}

// Drops optional columns that are empty in all rows, even if the table fits, and others while it's
// too wide. With 20 available, widths 4, 6 and 8 need 28; dropping an optional last column leaves
// 17, which fits. Required columns stay, so the result can still be too wide and the caller has to
// check.
std::vector<std::size_t> fitMeasured(const std::vector<std::size_t>& selected, int available, const view& v,
                                     const std::vector<int>& widths) {
    std::vector<std::size_t> remaining = selected;
    // Going from the right, an erase at i leaves the places still to visit unmoved.
    for (std::size_t i = remaining.size(); i-- > 0;) {
        const std::size_t position = remaining[i];
        if (!v.columns[position].optional) continue;
        if (emptyColumn(position, v.rows) || available < tableWidth(remaining, widths)) {
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return remaining;
}

// Declared ahead because boxedTable calls it before its definition further down.
std::string boxedMeasured(const app& a, const std::vector<std::size_t>& selected, const view& v,
                          const std::vector<int>& allWidths);

void appendRepeated(std::string& out, std::string_view glyph, int count) {
    for (int i = 0; i < count; ++i) out += glyph;
}

// The 2 added to each width matches the space appendCell puts on either side of the text; changing
// one without the other would misalign the box.
void appendEdge(std::string& out, const std::vector<int>& widths, std::string_view left, std::string_view join,
                std::string_view right, std::string_view horizontal) {
    out += left;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i > 0) out += join;
        appendRepeated(out, horizontal, widths[i] + 2);
    }
    out += right;
}

// textWidth counts terminal columns, not bytes, and leaves out the style codes. Text wider than
// the column gets no fill and isn't cut; the comparison keeps the unsigned fill from wrapping.
void appendCell(std::string& out, std::string_view text, int textWidth, int width, bool right, bool styled) {
    out += ' ';
    if (styled) out += headerStyle;
    const std::size_t fill = width > textWidth ? static_cast<std::size_t>(width - textWidth) : 0;
    if (right) out.append(fill, ' ');
    out += text;
    if (!right) out.append(fill, ' ');
    if (styled) out += resetStyle;
    out += ' ';
}

}  // namespace

const borderSet& roundedBorders() {
    // Filled by position, in the order borderSet declares its members: reordering those would swap
    // glyphs without an error.
    static const borderSet set{"╭", "╮", "╰", "╯", "─", "│", "├", "┤", "┼", "┬", "┴"};
    return set;
}

const borderSet& asciiBorders() {
    static const borderSet set{"+", "+", "+", "+", "-", "|", "+", "+", "+", "+", "+"};
    return set;
}

std::string displayCell(std::string_view cell, bool ascii) {
    std::string text = support::terminalText(cell);
    if (text.empty()) return ascii ? "-" : "—";
    return text;
}

// Also true when there are no rows at all.
bool emptyColumn(std::size_t position, const cellRows& rows) {
    return std::all_of(rows.begin(), rows.end(), [&](const auto& row) { return row[position].empty(); });
}

int widthOf(const std::vector<std::size_t>& selected, const view& v) { return tableWidth(selected, contentWidths(v, selected)); }

std::vector<std::size_t> fitColumns(const std::vector<std::size_t>& selected, int available, const view& v) {
    return fitMeasured(selected, available, v, contentWidths(v, selected));
}

std::string boxedTable(const app& a, const std::vector<std::size_t>& selected, const view& v) {
    return boxedMeasured(a, selected, v, contentWidths(v, selected));
}

namespace {

std::string boxedMeasured(const app& a, const std::vector<std::size_t>& selected, const view& v,
                          const std::vector<int>& allWidths) {
    const borderSet& border = a.ascii ? asciiBorders() : roundedBorders();
    // Indexed by place in the selection, unlike allWidths, which is indexed by column position.
    std::vector<int> widths;
    widths.reserve(selected.size());
    for (const std::size_t position : selected) widths.push_back(allWidths[position]);
    std::string out;
    appendEdge(out, widths, border.topLeft, border.topJoin, border.topRight, border.horizontal);
    out += '\n';
    out += border.vertical;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const column& c = v.columns[selected[i]];
        if (i > 0) out += border.vertical;
        const std::string name = support::terminalText(c.name);
        appendCell(out, name, support::displayWidth(name), widths[i], c.right, a.color);
    }
    out += border.vertical;
    out += '\n';
    appendEdge(out, widths, border.headerLeft, border.headerCross, border.headerRight, border.horizontal);
    // Each line is a little wider than its cells: one reservation for the whole table.
    out.reserve(out.size() * (v.rows.size() + 4) / 3);
    for (const auto& row : v.rows) {
        // The break comes before each row, so the finished table has none at its end; writeTable
        // adds it.
        out += '\n';
        out += border.vertical;
        for (std::size_t i = 0; i < selected.size(); ++i) {
            if (i > 0) out += border.vertical;
            const shownCell cell(row[selected[i]], a.ascii);
            appendCell(out, cell.text(), cell.width(), widths[i], v.columns[selected[i]].right, false);
        }
        out += border.vertical;
    }
    out += '\n';
    appendEdge(out, widths, border.bottomLeft, border.bottomJoin, border.bottomRight, border.horizontal);
    return out;
}

}  // namespace

void writeStacked(std::string& buffer, const std::vector<std::size_t>& selected, bool ascii, const view& v) {
    bool first = true;
    for (const auto& row : v.rows) {
        if (!first) buffer += '\n';
        first = false;
        for (const std::size_t position : selected) {
            buffer += v.columns[position].name;
            buffer += "  ";
            // The temporary cell lives to the end of the statement, long enough for its view to be
            // appended.
            buffer += shownCell(row[position], ascii).text();
            buffer += '\n';
        }
    }
}

support::status writeTable(const app& a, const view& v) {
    std::string text;
    if (!v.title.empty()) {
        text += support::terminalText(v.title);
        text += "\n\n";
    }
    if (!v.rows.empty()) {
        std::vector<std::size_t> selected = columnIndices(v.columns, a.wide);
        const std::vector<int> widths = contentWidths(v, selected);
        // With `wide` set no column is dropped, so a table that doesn't fit goes straight to the
        // stacked form.
        if (!a.wide) selected = fitMeasured(selected, a.width, v, widths);
        if (a.width < tableWidth(selected, widths)) {
            // At most a name, two spaces, the widest cell and a line break per cell.
            std::size_t perRow = 1;
            for (const std::size_t position : selected) {
                perRow += v.columns[position].name.size() + 3 + 4 * static_cast<std::size_t>(widths[position]);
            }
            text.reserve(text.size() + perRow * v.rows.size());
            writeStacked(text, selected, a.ascii, v);
        } else {
            text += boxedMeasured(a, selected, v, widths);
            text += '\n';
        }
    } else {
        text += support::terminalText(v.empty.empty() ? std::string_view("No records returned.") : std::string_view(v.empty));
        text += '\n';
    }
    if (!v.notes.empty() || !v.footer.empty()) text += '\n';
    for (const auto* lines : {&v.notes, &v.footer}) {
        for (const auto& line : *lines) {
            text += support::terminalText(line);
            text += '\n';
        }
    }
    return a.out->write(text);
}

}  // namespace brevanta::cli
