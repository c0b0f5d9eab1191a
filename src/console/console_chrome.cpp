#include "console/console_chrome.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "console/console.hpp"
#include "support/text.hpp"

namespace brevanta::console {
namespace {

constexpr int blankGap = 2;

// The keycaps of a group, with a gap between members; `plain` collects the same text
// without styling, `cells` its width.
struct keyGroup {
    std::string painted;
    std::string plain;
    int cells = 0;

    void add(const screenStyle& s, const consoleKey& k) {
        if (k.key.empty()) return;
        if (cells > 0) gap(s);
        painted += keycap(s, k.key, k.action);
        plain += fmt::format(" {}  {}", k.key, k.action);
        cells += keycapWidth(k.key, k.action);
    }
    void gap(const screenStyle& s) {
        painted += paint(s, "", blankGap, palette::ink, palette::panel, false);
        plain += std::string(blankGap, ' ');
        cells += blankGap;
    }
};

}  // namespace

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
    text.reserve(character.size() * static_cast<std::size_t>(std::max(width, 0)));
    for (int i = 0; i < width; ++i) text += character;
    return paint(s, text, width, palette::line, palette::canvas, false);
}

std::string contentLine(const screenStyle& s, std::string_view text, int width, rgb fg, bool bold) {
    return paint(s, "   " + support::terminalText(text), width, fg, palette::canvas, bold);
}

std::vector<std::string> wrappedContent(const screenStyle& s, std::string_view text, int width, rgb fg) {
    std::vector<std::string> lines;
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
    lines.resize(static_cast<std::size_t>(rows));
    return lines;
}

std::string showInputTail(std::string_view text, int width) { return support::truncateStart(text, width, ""); }

std::string textColumn(std::string_view text, int width) {
    return support::padRight(support::truncateEnd(support::terminalText(text), width), width);
}

std::string keycap(const screenStyle& s, std::string_view key, std::string_view action) {
    return paint(s, fmt::format(" {} ", key), support::displayWidth(key) + 2, palette::accent, palette::canvas, true) +
           paint(s, fmt::format(" {}", action), support::displayWidth(action) + 1, palette::ink, palette::panel, false);
}

int keycapWidth(std::string_view key, std::string_view action) {
    return support::displayWidth(key) + 2 + support::displayWidth(action) + 1;
}

std::string consoleModel::header(int w) const {
    const screenStyle s = style();
    std::string title;
    if (checking) {
        title = "Checking workspace";
    } else if (!workspace) {
        title = "Workspace sign-in";
    } else if (live) {
        title = live->title();
    } else if (enteringFixture) {
        title = "Get odds";
    } else if (!resultTitle.empty()) {
        title = resultTitle;
    } else {
        title = "Commands";
    }
    std::string part;
    if (workspace && w > 55) part = "  " + support::truncateEnd(support::terminalText(workspace->name), w / 3) + "  ";
    const auto brand = brandMark(s);
    const int brandWidth = support::displayWidth(brand);
    const int partWidth = support::displayWidth(part);
    return paint(s, brand, brandWidth, palette::canvas, palette::signal, true) +
           paint(s, "  " + support::terminalText(title), w - brandWidth - partWidth, palette::ink, palette::panel, true) +
           paint(s, part, partWidth, palette::muted, palette::panel, false);
}

keyHints consoleModel::screenKeys() const {
    const screenStyle s = style();
    const std::string arrows(arrowLabel(s));
    if (!workspace) {
        if (checking || loginRunning) return {{}, {"q", "Quit"}, {}};
        return {{"Enter", "Sign in"}, {"q", "Quit"}, {{"r", "Recheck"}}};
    }
    if (live) return live->keys(*this, arrows);
    if (cancel) return {{}, {"Esc", "Cancel"}, {}};
    if (!resultTitle.empty()) return {{arrows, "Scroll"}, {"Esc", "Back"}, {{"PgUp/PgDn", "Page"}, {"q", "Quit"}}};
    if (enteringFixture) return {{"Enter", "Get odds"}, {"Esc", "Back"}, {}};
    if (searching) return {{"Enter", "Open"}, {"Esc", "Clear"}, {{arrows, "Select"}}};
    return {{"Enter", "Open"}, {"q", "Quit"}, {{arrows, "Select"}, {"/", "Search"}}};
}

std::string consoleModel::footer(int w) const {
    const screenStyle s = style();
    if (showKeys) {
        const std::string close = keycap(s, "Esc", "Close");
        return close + paint(s, "", w - keycapWidth("Esc", "Close"), palette::ink, palette::panel, false);
    }
    const keyHints k = screenKeys();
    keyGroup right;
    right.add(s, k.secondary);
    if (canShowKeys()) right.add(s, {"?", "Keys"});
    keyGroup left;
    left.add(s, k.primary);
    for (const auto& hint : k.hints) {
        if (hint.key.empty()) continue;
        if (w < left.cells + keycapWidth(hint.key, hint.action) + right.cells + 6) continue;
        if (left.cells > 0) left.gap(s);
        // The gap is already counted, so add the keycap itself.
        left.painted += keycap(s, hint.key, hint.action);
        left.plain += fmt::format(" {}  {}", hint.key, hint.action);
        left.cells += keycapWidth(hint.key, hint.action);
    }
    const int rest = w - left.cells - right.cells;
    if (rest > 0) return left.painted + paint(s, "", rest, palette::ink, palette::panel, false) + right.painted;
    return paint(s, right.plain, w, palette::ink, palette::panel, false);
}

std::vector<std::string> consoleModel::renderKeys(int w, int rows) const {
    const screenStyle s = style();
    std::vector<std::string> lines;
    lines.push_back(contentLine(s, "", w, palette::ink, false));
    lines.push_back(contentLine(s, "Keyboard shortcuts", w, palette::ink, true));
    const keyHints k = screenKeys();
    auto add = [&](const consoleKey& entry) {
        if (entry.key.empty()) return;
        lines.push_back(contentLine(s, textColumn(entry.key, 13) + "  " + entry.action, w, palette::accent, false));
    };
    add(k.primary);
    for (const auto& hint : k.hints) add(hint);
    add(k.secondary);
    return fill(s, std::move(lines), w, rows, palette::canvas);
}

}  // namespace brevanta::console
