/*
 * Draws the comparison stage, either as the reference input or as the two bookmakers' odds.
 * comparisonPanes lays out both sides for the given width; renderResult then sets them next to
 * each other or shows the selected one under tabs. comparisonLength goes through the same layout,
 * so scrolling counts the lines that are drawn. Both therefore depend on the same width limit,
 * comparePanesFrom, and on b.compareSide and b.index.
 */
#include "live/browser/comparison_view.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "cli/commands/data_views.hpp"
#include "live/browser/comparison.hpp"
#include "live/browser/live_choices.hpp"
#include "live/browser/live_view.hpp"
#include "live/browser/odds_lines.hpp"
#include "live/browser/odds_lines_render.hpp"
#include "support/text.hpp"

namespace brevanta::live {
namespace {

using console::contentLine;
using console::paint;
using console::screenStyle;
using console::wrappedContent;
namespace palette = console::palette;

constexpr std::string_view title = "Compare bookmakers";
constexpr std::string_view inputHelp = "Paste another bookmaker’s fixture reference from Find fixtures.";
constexpr std::string_view creditNote = "Comparing uses up to 4 credits.";
constexpr std::string_view verifiedVerdict = "Verified fixture match";
constexpr std::string_view manualVerdict = "Manual comparison · Fixture link unverified";
// Odds tables leave this many cells of a pane to its margins.
constexpr int oddsMargin = 6;

void append(std::vector<std::string>& lines, std::vector<std::string> more) {
    for (auto& line : more) lines.push_back(std::move(line));
}

// The directory's name of the bookmaker; its id when the directory does not know it.
std::string bookName(const liveBrowser& b, std::string_view id) {
    const auto found = std::ranges::find(b.directory.books, id, &liveChoice::id);
    return found == b.directory.books.end() ? std::string(id) : found->name;
}

std::string sideStatus(const oddsUpdate& odds) {
    // A coverage gap is named before the row count is looked at, since "No current prices" would
    // hide why the side is empty. Only the first gap is shown.
    if (!odds.missing.empty()) return coverageMessage(odds.missing.front());
    if (odds.rows.empty()) return "No current prices";
    // Every row counts here, priced or not: the status says what the page held.
    std::string status = itemCount(static_cast<std::int64_t>(odds.rows.size()), "quote", "quotes");
    if (odds.more) status += " on the first page";
    return status;
}

comparePane sidePane(const liveBrowser& b, const cli::fixtureRow& fixture, const oddsUpdate& odds, int width,
                     support::timestamp now) {
    // The odds are laid out narrower than the pane: a 60-cell pane gives them 54. The lower bound
    // of 1 keeps the width positive on tiny panes.
    return {bookName(b, fixture.Bookmaker), cli::fixtureName(fixture), sideStatus(odds),
            oddsLines(odds.rows, std::max(width - oddsMargin, 1), now)};
}

std::vector<std::string> renderInput(const screenStyle& s, const liveBrowser& b, std::vector<std::string> lines, int width,
                                     int height) {
    lines.push_back(contentLine(s, cli::fixtureName(b.fixture), width, palette::ink, false));
    // While the read runs, typing has no effect, so the help, the reference line and the credit
    // note give way to the notice, which then shows progress in the accent colour instead of
    // caution.
    if (!b.loading) {
        append(lines, wrappedContent(s, inputHelp, width, palette::muted));
        // The label takes 14 cells and two more are kept for the cursor, so at width 80 the
        // reference gets 64. Its tail is shown, because that is where typing happens.
        lines.push_back(paint(s,
                              "   Reference  " + console::showInputTail(b.compareRef, std::max(width - 16, 1)) +
                                  std::string(console::inputCursor(s)),
                              width, palette::accent, palette::panel, true));
        lines.push_back(contentLine(s, creditNote, width, palette::caution, false));
    }
    if (!b.notice.empty()) append(lines, wrappedContent(s, b.notice, width, b.loading ? palette::accent : palette::caution));
    return console::fill(s, std::move(lines), width, height, palette::canvas);
}

// The lines passed in already hold the heading; verdict, tabs, panes and row counter are added in
// that order, and each takes its share of the height before the odds get the rest.
std::vector<std::string> renderResult(const console::consoleModel& console, const screenStyle& s, const liveBrowser& b,
                                      std::vector<std::string> lines, int width, int height) {
    const bool verified = b.comparison->verified;
    append(lines,
           wrappedContent(s, verified ? verifiedVerdict : manualVerdict, width, verified ? palette::signal : palette::caution));
    const auto [left, right] = comparisonPanes(console, b, width);
    const bool sideBySide = width >= comparePanesFrom;
    const comparePane& selected = b.compareSide == 0 ? left : right;
    int total = 0;
    if (sideBySide) {
        // One index scrolls both panes, so the longer one sets the range and its last line stays
        // reachable.
        total = static_cast<int>(std::max(left.lines.size(), right.lines.size()));
    } else {
        // The second tab takes the odd cell: a width of 81 splits into 40 and 41.
        lines.push_back(compareTab(s, left.book, width / 2, b.compareSide == 0) +
                        compareTab(s, right.book, width - width / 2, b.compareSide == 1));
        total = static_cast<int>(selected.lines.size());
    }

    const int room = std::max(height - static_cast<int>(lines.size()), 0);
    // A pane's own headings: the bookmaker (side by side only), the fixture and the status.
    int window = std::max(room - (sideBySide ? 3 : 2), 0);
    // The counter costs one odds line, so it is left out when everything fits or when a single
    // line is all there is. With 25 lines of room side by side the window is 22; for 40 odds lines
    // it shrinks to 21 to make place for the counter.
    const bool footer = window < total && window > 1;
    if (footer) --window;
    // Limits the position for drawing without changing b.index. With 40 lines and a window of 21
    // the highest start is 19, and the counter reads "Rows 20–40 of 40".
    const int first = std::min(b.index, std::max(total - window, 0));

    if (sideBySide) {
        const paneWidths widths = comparisonWidths(width);
        const auto leftLines =
            renderComparePane(s, widths.left, window, first, true, left.book, left.fixture, left.status, left.lines);
        const auto rightLines =
            renderComparePane(s, widths.right, window, first, true, right.book, right.fixture, right.status, right.lines);
        const std::string bar = paint(s, console::separator(s), 1, palette::line, palette::canvas, false);
        // The loop runs over the left pane and reads the right one at the same index, so both must
        // have equally many lines. They get the same window and the same three headings for that
        // reason.
        for (std::size_t i = 0; i < leftLines.size(); ++i) lines.push_back(leftLines[i] + bar + rightLines[i]);
    } else {
        append(lines, renderComparePane(s, width, window, first, false, selected.book, selected.fixture, selected.status,
                                        selected.lines));
    }
    if (footer) {
        lines.push_back(
            contentLine(s, fmt::format("Rows {}–{} of {}", first + 1, first + window, total), width, palette::muted, false));
    }
    return console::fill(s, std::move(lines), width, height, palette::canvas);
}

}  // namespace

paneWidths comparisonWidths(int width) {
    if (width < comparePanesFrom) return {width, width};
    // A width of 120 gives 59 and 60 cells, with one for the separator; the right side takes the
    // odd cell.
    const int left = (width - 1) / 2;
    return {left, width - 1 - left};
}

std::pair<comparePane, comparePane> comparisonPanes(const console::consoleModel& console, const liveBrowser& b, int width) {
    if (!b.comparison) return {};
    const paneWidths widths = comparisonWidths(width);
    // Read once, so that both sides are laid out against the same moment.
    const support::timestamp now = console.app.now();
    const comparedOdds& c = *b.comparison;
    return {sidePane(b, c.left, c.leftOdds, widths.left, now), sidePane(b, c.right, c.rightOdds, widths.right, now)};
}

// Lays out both panes again on each call, because the number of lines depends on the pane width.
// The choice between the longer pane and the selected one has to match renderResult, or the scroll
// keys would stop short of the end or run past it.
int comparisonLength(const console::consoleModel& console, const liveBrowser& b) {
    const auto [left, right] = comparisonPanes(console, b, console.width);
    if (console.width >= comparePanesFrom) return static_cast<int>(std::max(left.lines.size(), right.lines.size()));
    return static_cast<int>((b.compareSide == 0 ? left : right).lines.size());
}

std::vector<std::string> renderComparedOdds(const console::consoleModel& console, const liveBrowser& b, int width, int height) {
    const screenStyle s = console.style();
    auto lines = liveHeading(s, title, trail(b), width, height);
    // The input also serves while a comparison is being read, since none is set at that point.
    if (!b.comparison) return renderInput(s, b, std::move(lines), width, height);
    return renderResult(console, s, b, std::move(lines), width, height);
}

std::string compareTab(const screenStyle& s, std::string_view name, int width, bool selected) {
    // Four spaces take the place of the two spaces, pointer and space of a selected tab, so the
    // name keeps its column if the pointer is one cell wide.
    if (!selected) return paint(s, "    " + support::terminalText(name), width, palette::muted, palette::panel, false);
    return paint(s, fmt::format("  {} {}", console::pointer(s), support::terminalText(name)), width, palette::signal,
                 palette::signalShade, true);
}

std::vector<std::string> renderComparePane(const screenStyle& s, int width, int window, int first, bool showBook,
                                           std::string_view book, std::string_view fixture, std::string_view status,
                                           std::span<const oddsLine> lines) {
    std::vector<std::string> out;
    // As tabs, the bookmaker is already named in the tab row, so its heading is left out and the
    // pane has two headings instead of three. The window computed in renderResult counts on this.
    if (showBook) out.push_back(paint(s, "   " + support::terminalText(book), width, palette::accent, palette::panel, true));
    out.push_back(contentLine(s, fixture, width, palette::ink, true));
    out.push_back(contentLine(s, status, width, palette::muted, false));
    // The stripes count from the first line shown, so the window starts at index 0.
    const auto shown = first >= 0 && static_cast<std::size_t>(first) < lines.size()
                           ? lines.subspan(static_cast<std::size_t>(first))
                           : std::span<const oddsLine>();
    // A shorter pane can be scrolled past its end: with 12 lines on the left and 40 on the right,
    // a start of 19 leaves nothing to show on the left. It then gets an empty span, because
    // subspan with an offset beyond the size is undefined.
    append(out, renderOddsLines(s, shown, width, window, 0));
    return out;
}

}  // namespace brevanta::live
