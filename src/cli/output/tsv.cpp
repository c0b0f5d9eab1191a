/*
 * Writes a view's column names and rows as tab-separated lines, built in memory and sent in one
 * write. Cells of plain ASCII are copied straight; the rest go through escapeTSV, so a tab or line
 * break inside a cell can't pass for a separator.
 */
#include "cli/output/tsv.hpp"

#include <fmt/format.h>

#include "support/text.hpp"

namespace brevanta::cli {

std::string escapeTSV(std::string_view cell) {
    std::string out;
    out.reserve(cell.size());
    while (!cell.empty()) {
        const auto [rune, size] = support::decodeRune(cell);
        cell.remove_prefix(size);
        switch (rune) {
            case U'\t': out += "\\t"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            // Escaped as well, or a cell holding a backslash and an n would read like an escaped
            // line break.
            case U'\\': out += "\\\\"; break;
            default:
                if (support::unsafeTerminalRune(rune)) {
                    out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(rune));
                } else {
                    support::appendRune(out, rune);
                }
        }
    }
    return out;
}

namespace {

// Printable ASCII other than the backslash comes out as it is.
bool plainTSV(std::string_view cell) noexcept {
    for (const char c : cell) {
        // Bytes of non-ASCII text fail here with signed or unsigned char, and so get decoded by
        // escapeTSV.
        if (c < 0x20 || c >= 0x7f || c == '\\') return false;
    }
    return true;
}

}  // namespace

support::status writeTSV(support::outputStream& out, bool showWide, const view& v) {
    const auto selected = columnIndices(v.columns, showWide);
    std::string text;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (i > 0) text += '\t';
        text += v.columns[selected[i]].name;
    }
    text += '\n';
    for (const auto& row : v.rows) {
        for (std::size_t i = 0; i < selected.size(); ++i) {
            if (i > 0) text += '\t';
            const std::string_view cell = row[selected[i]];
            if (plainTSV(cell)) {
                text += cell;
            } else {
                text += escapeTSV(cell);
            }
        }
        text += '\n';
    }
    return out.write(text);
}

}  // namespace brevanta::cli
