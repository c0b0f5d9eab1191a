// Drawing the console: the frame of every screen (header, rules, footer with its key
// hints), the shortcuts screen, and the body of whichever part the screen belongs to.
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
        // A part without a hint passes an empty key, which must not leave a stray gap behind.
        if (k.key.empty()) return;
        if (cells > 0) gap(s);
        painted += keycap(s, k.key, k.action);
        plain += fmt::format(" {}  {}", k.key, k.action);
        // The width comes from keycapWidth, because the painted string also holds styling and its
        // size says nothing about cells.
        cells += keycapWidth(k.key, k.action);
    }
    void gap(const screenStyle& s) {
        painted += paint(s, "", blankGap, palette::ink, palette::panel, false);
        plain += std::string(blankGap, ' ');
        cells += blankGap;
    }
};

}  // namespace

// Joins header, rule, body, rule and footer with line breaks and puts none after the footer, so
// the screen is the body's rows plus four lines.
std::string consoleModel::View() const {
    const screenStyle s = style();
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    if (h < 6 || w < 20) return paint(s, "brevanta • q to quit", w, palette::ink, palette::canvas, false);

    const int rows = resultHeight();
    std::vector<std::string> body;
    // The order decides which screen wins. Sign-in comes first, so no part draws its body without
    // a workspace; the shortcuts screen comes next and covers whichever part is open beneath it.
    if (!signIn.workspace()) {
        body = signIn.renderSignIn(s, w, rows);
    } else if (showKeys) {
        body = renderKeys(w, rows);
    } else if (live) {
        body = fill(s, live->render(*this, w, rows), w, rows, palette::canvas);
    } else if (pane.shown()) {
        body = pane.renderResult(s, w, rows, resultCapacity(), pane.running() || signIn.loginRunning());
    } else if (rail.enteringFixture()) {
        body = rail.renderFixtureInput(s, w, rows);
    } else {
        body = rail.renderHome(s, w, rows);
    }

    const std::string ruled = rule(s, w);
    std::string screen = header(w);
    // Takes the header's byte size, styling included, as the estimate for every line, to save
    // reallocations while appending.
    screen.reserve(screen.size() * static_cast<std::size_t>(h + 1));
    screen += '\n';
    screen += ruled;
    for (const auto& line : body) {
        screen += '\n';
        screen += line;
    }
    screen += '\n';
    screen += ruled;
    screen += '\n';
    screen += footer(w);
    return screen;
}

std::string consoleModel::header(int w) const {
    const screenStyle s = style();
    std::string title;
    if (signIn.checking()) {
        title = "Checking workspace";
    } else if (!signIn.workspace()) {
        title = "Workspace sign-in";
    } else if (live) {
        title = live->title();
    } else if (rail.enteringFixture()) {
        title = "Get odds";
    } else if (pane.shown()) {
        title = pane.resultTitle();
    } else {
        title = "Commands";
    }
    std::string part;
    // The name gives way on narrow screens. At w = 90 it is cut to 30 cells and gets two spaces on
    // each side, so it takes at most 34.
    if (signIn.workspace() && w > 55) {
        part = "  " + support::truncateEnd(support::terminalText(signIn.workspace()->name), w / 3) + "  ";
    }
    const auto brand = brandMark(s);
    const int brandWidth = support::displayWidth(brand);
    const int partWidth = support::displayWidth(part);
    // The title gets what brand and name leave over, so the three widths add up to w.
    return paint(s, brand, brandWidth, palette::canvas, palette::signal, true) +
           paint(s, "  " + support::terminalText(title), w - brandWidth - partWidth, palette::ink, palette::panel, true) +
           paint(s, part, partWidth, palette::muted, palette::panel, false);
}

// Shared by the footer and the shortcuts screen, so both describe the same keys. It ignores
// showKeys on purpose of that second use: the shortcuts listed are those of the screen beneath.
keyHints consoleModel::screenKeys() const {
    const std::string arrows(arrowLabel(style()));
    if (!signIn.workspace()) return signIn.keys();
    if (live) return live->keys(*this, arrows);
    if (pane.running() || pane.shown()) return pane.keys(arrows);
    return rail.keys(arrows);
}

std::string consoleModel::footer(int w) const {
    const screenStyle s = style();
    if (showKeys) {
        const std::string close = keycap(s, "Esc", "Close");
        return close + paint(s, "", w - keycapWidth("Esc", "Close"), palette::ink, palette::panel, false);
    }
    const keyHints k = screenKeys();
    // The right group is built first because its width has to be known before the hints on the
    // left can be fitted.
    keyGroup right;
    right.add(s, k.secondary);
    if (canShowKeys()) right.add(s, {"?", "Keys"});
    keyGroup left;
    left.add(s, k.primary);
    // A hint that does not fit is skipped; a shorter one after it may still fit.
    for (const auto& hint : k.hints) {
        // Six cells stay free beyond the hint, which also covers the gap that add puts before it.
        // With w = 80, left 12, right 20 and a hint of 10, the sum is 48, so it is added and left
        // grows to 24.
        if (hint.key.empty() || w < left.cells + keycapWidth(hint.key, hint.action) + right.cells + 6) continue;
        left.add(s, hint);
    }
    const int rest = w - left.cells - right.cells;
    // When the two groups leave no cell between them, as with 14 and 12 cells at w = 20, the left
    // one is dropped. The right one is then painted from its unstyled text, so that paint can lay
    // it out at width w.
    if (rest > 0) return left.painted + paint(s, "", rest, palette::ink, palette::panel, false) + right.painted;
    return paint(s, right.plain, w, palette::ink, palette::panel, false);
}

// Lists every hint of the screen, including those the footer skipped for lack of room. Keys are
// set in a 13-cell column so that the actions line up.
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
