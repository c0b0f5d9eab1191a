// Drawing the console: the screen frame, the sign-in card, the home screen with its
// rail and detail pane, the fixture reference form and the result pane.
#include <fmt/format.h>
#include <algorithm>

#include "console/console.hpp"
#include "support/text.hpp"

namespace brevanta::console {
namespace {

constexpr int detailPaneFrom = 82;

}  // namespace

std::string consoleModel::View() const {
    const screenStyle s = style();
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    if (h < 6 || w < 20) return paint(s, "brevanta • q to quit", w, palette::ink, palette::canvas, false);

    const int rows = resultHeight();
    std::vector<std::string> body;
    if (!workspace) {
        body = renderSignIn(w, rows);
    } else if (showKeys) {
        body = renderKeys(w, rows);
    } else if (live) {
        body = fill(s, live->render(*this, w, rows), w, rows, palette::canvas);
    } else if (!resultTitle.empty()) {
        body = renderResult(w, rows);
    } else if (enteringFixture) {
        body = renderFixtureInput(w, rows);
    } else {
        body = renderHome(w, rows);
    }

    const std::string ruled = rule(s, w);
    std::string screen = header(w);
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

std::vector<std::string> consoleModel::renderSignIn(int w, int rows) const {
    const screenStyle s = style();
    const int inner = w < 36 ? 1 : 3;
    const int card = std::max(std::min(w - 4, 66), 0);
    const int left = (w - card) / 2;
    const int right = w - left - card;
    const int textWidth = std::max(card - 2 * inner, 1);
    const std::string margin = std::string(static_cast<std::size_t>(inner), ' ');

    auto cardLine = [&](std::string_view text, rgb fg, rgb bg, bool bold) {
        return paint(s, "", left, palette::ink, palette::canvas, false) +
               paint(s, margin + std::string(text), card, fg, bg, bold) +
               paint(s, "", right, palette::ink, palette::canvas, false);
    };
    std::vector<std::string> lines;
    auto cardBlock = [&](std::string_view text, rgb fg, rgb bg, bool bold) {
        for (const auto& piece : support::wordWrap(text, textWidth)) lines.push_back(cardLine(piece, fg, bg, bold));
    };
    const std::string blank = cardLine("", palette::ink, palette::panel, false);

    std::string title = checking ? "Checking workspace" : "Sign in to Brevanta";
    if (support::displayWidth(title) > textWidth) title = support::truncateEnd(title, textWidth);
    const bool roomy = rows >= 9;
    if (roomy && !checking) {
        lines.push_back(blank);
        cardBlock(title, palette::ink, palette::panel, true);
        cardBlock("Connect your workspace to open the console.", palette::muted, palette::panel, false);
        lines.push_back(blank);
    } else {
        cardBlock(title, palette::ink, palette::panel, true);
    }
    std::string_view status;
    if (checking) {
        status = "Verifying workspace…";
    } else if (loginRunning) {
        status = "Waiting for browser sign-in…";
    } else if (rows < 5) {
        status = "Enter to sign in";
    } else {
        status = "[ Enter ]  Continue in browser";
    }
    cardBlock(status, palette::signal, palette::signalShade, true);
    if (!loginNotice.empty()) cardBlock(support::terminalText(loginNotice), palette::muted, palette::panel, false);
    if (roomy) lines.push_back(blank);

    const int above = std::max((rows - static_cast<int>(lines.size())) / 2, 0);
    std::vector<std::string> body(static_cast<std::size_t>(above), paint(s, "", w, palette::ink, palette::canvas, false));
    for (auto& line : lines) body.push_back(std::move(line));
    return fill(s, std::move(body), w, rows, palette::canvas);
}

std::vector<std::string> consoleModel::renderHome(int w, int rows) const {
    if (w < detailPaneFrom) return commandRail(w, rows);
    const screenStyle s = style();
    const int railWidth = std::min(w / 3, 35);
    const auto rail = commandRail(railWidth, rows);
    const auto details = actionDetails(w - railWidth - 1, rows);
    const std::string bar = paint(s, separator(s), 1, palette::line, palette::canvas, false);
    std::vector<std::string> lines;
    lines.reserve(rail.size());
    for (std::size_t i = 0; i < rail.size() && i < details.size(); ++i) lines.push_back(rail[i] + bar + details[i]);
    return lines;
}

std::vector<std::string> consoleModel::commandRail(int w, int rows) const {
    const screenStyle s = style();
    const auto entries = consoleActions();
    std::vector<std::string> lines;
    lines.push_back(paint(s, "", w, palette::ink, palette::panel, false));
    lines.push_back(paint(s, "   COMMANDS", w, palette::muted, palette::panel, true));
    const std::string search = searching ? "   /  " + showInputTail(query, std::max(w - 7, 1)) + std::string(inputCursor(s))
                                         : std::string("   /  Find a command");
    lines.push_back(paint(s, search, w, palette::accent, palette::panel, false));
    lines.push_back(paint(s, "", w, palette::ink, palette::panel, false));

    std::string_view cost;
    if (!actions.empty() && width < detailPaneFrom && rows >= 7) {
        cost = entries[static_cast<std::size_t>(actions[static_cast<std::size_t>(selected)])].cost;
    }
    const int visible = std::max(rows - 4, 1) - (cost.empty() ? 0 : 1);
    const int count = static_cast<int>(actions.size());
    const int first = std::max(selected - visible + 1, 0);
    for (int i = first; i < count && i < first + visible; ++i) {
        const auto& entry = entries[static_cast<std::size_t>(actions[static_cast<std::size_t>(i)])];
        if (i == selected) {
            lines.push_back(
                paint(s, fmt::format("  {} {}", pointer(s), entry.title), w, palette::signal, palette::signalShade, true));
        } else {
            lines.push_back(paint(s, fmt::format("    {}", entry.title), w, palette::ink, palette::panel, false));
        }
    }
    if (actions.empty()) lines.push_back(paint(s, "    No matching commands", w, palette::ink, palette::panel, false));
    if (!cost.empty()) lines.push_back(paint(s, fmt::format("    {}", cost), w, palette::caution, palette::panel, false));
    return fill(s, std::move(lines), w, rows, palette::panel);
}

std::vector<std::string> consoleModel::actionDetails(int w, int rows) const {
    const screenStyle s = style();
    std::vector<std::string> lines;
    lines.push_back(paint(s, "", w, palette::ink, palette::canvas, false));
    if (actions.empty()) return fill(s, std::move(lines), w, rows, palette::canvas);
    const auto& entry = consoleActions()[static_cast<std::size_t>(actions[static_cast<std::size_t>(selected)])];
    lines.push_back(contentLine(s, entry.title, w, palette::ink, true));
    for (auto& line : wrappedContent(s, entry.summary, w, palette::muted)) lines.push_back(std::move(line));
    lines.push_back(paint(s, "", w, palette::ink, palette::canvas, false));
    if (entry.opensLive) {
        lines.push_back(contentLine(s, "Bookmaker  /  Sport  /  Match  /  Odds", w, palette::accent, false));
        lines.push_back(paint(s, "", w, palette::ink, palette::canvas, false));
        lines.push_back(contentLine(s, "Enter to browse current fixtures and odds", w, palette::signal, true));
    } else if (entry.findsFixtures) {
        lines.push_back(contentLine(s, "Enter to choose a sport", w, palette::signal, true));
    } else {
        if (!entry.cost.empty()) lines.push_back(contentLine(s, entry.cost, w, palette::caution, false));
        std::string shell = "$ brevanta";
        for (const auto arg : entry.args) {
            shell += ' ';
            shell += arg;
        }
        if (entry.asksFixture) shell += " --fixture <ref>";
        lines.push_back(contentLine(s, shell, w, palette::accent, false));
    }
    return fill(s, std::move(lines), w, rows, palette::canvas);
}

std::vector<std::string> consoleModel::renderFixtureInput(int w, int rows) const {
    const screenStyle s = style();
    std::vector<std::string> lines;
    lines.push_back(contentLine(s, "Fixture reference", w, palette::ink, true));
    for (auto& line : wrappedContent(s, "Paste a reference from Find fixtures.", w, palette::muted)) {
        lines.push_back(std::move(line));
    }
    lines.push_back(paint(s, "   Reference  " + showInputTail(fixtureRef, std::max(w - 16, 1)) + std::string(inputCursor(s)), w,
                          palette::accent, palette::panel, true));
    lines.push_back(contentLine(s, "Uses up to 1 credit.", w, palette::caution, false));
    return fill(s, std::move(lines), w, rows, palette::canvas);
}

std::vector<std::string> consoleModel::renderResult(int w, int rows) const {
    const screenStyle s = style();
    std::vector<std::string> lines;
    lines.push_back(paint(s, "", w, palette::ink, palette::canvas, false));
    if (cancel || loginRunning) {
        lines.push_back(paint(s, fmt::format("   Running {}…", support::terminalText(resultTitle)), w, palette::signal,
                              palette::canvas, true));
        return fill(s, std::move(lines), w, rows, palette::canvas);
    }
    const auto& all = resultLines();
    const int n = static_cast<int>(all.size());
    const int k = resultCapacity();
    const int first = std::min(std::max(n - k, 0), scroll);
    const int last = std::min(first + k, n);
    for (int i = first; i < last; ++i) {
        lines.push_back(paint(s, "   " + all[static_cast<std::size_t>(i)], w, palette::ink, palette::canvas, false));
    }
    if (n > k && static_cast<int>(lines.size()) < rows) {
        lines.push_back(
            paint(s, fmt::format("   Lines {}–{} of {}", first + 1, last, n), w, palette::muted, palette::canvas, false));
    }
    return fill(s, std::move(lines), w, rows, palette::canvas);
}

}  // namespace brevanta::console
