#include "console/console_chrome.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "support/text.hpp"

namespace brevanta::console {

std::string_view brandMark(const screenStyle& s) { return s.ascii ? " * BREVANTA " : " ◆ BREVANTA "; }
std::string_view ruleCharacter(const screenStyle& s) { return s.ascii ? "-" : "━"; }
std::string_view separator(const screenStyle& s) { return s.ascii ? "|" : "│"; }
std::string_view inputCursor(const screenStyle& s) { return s.ascii ? "|" : "▏"; }
std::string_view pointer(const screenStyle& s) { return s.ascii ? ">" : "›"; }
std::string_view arrowLabel(const screenStyle& s) { return s.ascii ? "Arrows" : "↑↓"; }

std::string paint(const screenStyle& s, std::string_view text, int width, rgb fg, rgb bg, bool bold) {
    if (width <= 0) return {};
    const int cells = support::displayWidth(text);
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(width) + (s.color ? 48 : 0));
    if (s.color) support::appendStyleSequence(out, s.colors, fg, bg, bold);
    if (cells <= width) {
        out += text;
        out.append(static_cast<std::size_t>(width - cells), ' ');
    } else {
        // A cut can end short of the width when a two-cell character does not fit: two such
        // characters at width 3 leave 2 cells, so one space is added below.
        const std::string cut = support::truncateEnd(text, width, "");
        out += cut;
        out.append(static_cast<std::size_t>(width - support::displayWidth(cut)), ' ');
    }
    if (s.color) out += support::resetStyle;
    return out;
}

std::string rule(const screenStyle& s, int width) {
    std::string text;
    const auto character = ruleCharacter(s);
    // The clamp keeps a negative width from becoming a huge unsigned size; paint then returns an
    // empty string for it.
    text.reserve(character.size() * static_cast<std::size_t>(std::max(width, 0)));
    for (int i = 0; i < width; ++i) text += character;
    return paint(s, text, width, palette::line, palette::canvas, false);
}

std::string contentLine(const screenStyle& s, std::string_view text, int width, rgb fg, bool bold) {
    return paint(s, "   " + support::terminalText(text), width, fg, palette::canvas, bold);
}

std::vector<std::string> wrappedContent(const screenStyle& s, std::string_view text, int width, rgb fg) {
    std::vector<std::string> lines;
    // Wraps six cells short of the width: contentLine puts three spaces on the left, and three
    // stay free on the right. At width 80 the text gets 74 cells. The floor of 1 keeps the wrap
    // width positive on very narrow screens.
    for (const auto& piece : support::wordWrap(support::terminalText(text), std::max(width - 6, 1))) {
        lines.push_back(contentLine(s, piece, width, fg, false));
    }
    return lines;
}

std::vector<std::string> fill(const screenStyle& s, std::vector<std::string> lines, int width, int rows, rgb bg) {
    rows = std::max(rows, 0);
    if (static_cast<int>(lines.size()) < rows) {
        const std::string blank = paint(s, "", width, palette::ink, bg, false);
        lines.resize(static_cast<std::size_t>(rows), blank);
    }
    // Cuts a list that was too long; one just padded already has this size.
    lines.resize(static_cast<std::size_t>(rows));
    return lines;
}

std::string showInputTail(std::string_view text, int width) { return support::truncateStart(text, width, ""); }

std::string textColumn(std::string_view text, int width) {
    // Cleaning comes first, so that the cut and the padding measure the text as it will be drawn.
    return support::padRight(support::truncateEnd(support::terminalText(text), width), width);
}

std::string keycap(const screenStyle& s, std::string_view key, std::string_view action) {
    return paint(s, fmt::format(" {} ", key), support::displayWidth(key) + 2, palette::accent, palette::canvas, true) +
           paint(s, fmt::format(" {}", action), support::displayWidth(action) + 1, palette::ink, palette::panel, false);
}

// Must add up to the widths keycap paints, or a layout measured with it will be off. "esc" and
// "back" take 5 + 5 = 10 cells.
int keycapWidth(std::string_view key, std::string_view action) {
    return support::displayWidth(key) + 2 + support::displayWidth(action) + 1;
}

}  // namespace brevanta::console
