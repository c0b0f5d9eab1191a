/*
 * Draws the body of an open live browser from its state, without changing it. The odds and
 * comparison stages go to their own views; the other stages share one list layout. That layout
 * stacks the heading, subtitle, filter and notices first, then gives the list whatever height is
 * left, scrolled so that the highlighted row shows. Width decides the columns: texts, row details
 * and the split in pickerRow use the same limits, so a change to one has to be matched in the
 * others.
 */
#include "live/browser/live_view.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "live/browser/comparison_view.hpp"
#include "live/browser/live_choices.hpp"
#include "live/browser/watched_odds_view.hpp"
#include "support/text.hpp"

namespace brevanta::live {
namespace {

using console::contentLine;
using console::paint;
using console::screenStyle;
using console::wrappedContent;
namespace palette = console::palette;

// Below these widths a stage shows fewer columns or shorter texts.
constexpr int twoColumnsFrom = 40;
constexpr int fixtureSportsTwoColumnsFrom = 44;
// From this width fixture sports take the general three-fifths split; below it their detail column
// has a fixed width.
constexpr int fixtureSportsSplitFrom = 58;
constexpr int fullRowsFrom = 52;

struct stageTexts {
    std::string title;
    std::string subtitle;
    std::string nameColumn;
    std::string detailColumn;
};

// A successful load always brings the page capacity; an empty or failed one does not.
bool directoryLoaded(const liveBrowser& b) { return b.directory.grants.MaxPageSize > 0; }

std::string matchesSubtitle(const liveBrowser& b) {
    const auto loaded = static_cast<std::int64_t>(b.fixtures.rows.size());
    std::string subtitle;
    // The next-page hint needs a cursor and no notice. With a notice up, loaded rows still get
    // their count and the credit cost; with no rows and no cursor there is no count.
    if (!b.fixtures.cursor.empty() && b.notice.empty()) {
        subtitle = itemCount(loaded, "match", "matches") + " loaded · n loads the next page (up to 1 credit)";
    } else if (loaded > 0) {
        subtitle = itemCount(loaded, "match", "matches") + " loaded · Each read uses up to 1 credit";
    }
    if (fixturesOnly(b, b.sport.id)) {
        subtitle = "Fixtures only · " + subtitle;
        if (subtitle.ends_with(" · ")) subtitle.resize(subtitle.size() - 3);
    }
    return subtitle;
}

stageTexts textsFor(const liveBrowser& b, int width) {
    switch (b.stage) {
        case liveStage::stageBooks: {
            std::string subtitle;
            // Until a load succeeds the counts mean nothing, so the subtitle stays empty and
            // renderList leaves its line out.
            if (directoryLoaded(b)) {
                subtitle = fmt::format("{} with workspace access", b.directory.books.size());
                if (b.directory.purchased >= 1) subtitle += fmt::format(" · {} on paid plan", b.directory.purchased);
            }
            return {"Choose a bookmaker", std::move(subtitle), "BOOKMAKER", "REGION"};
        }
        case liveStage::stageSports: return {"Choose a sport", "Upcoming matches · Up to 1 credit per page", "SPORT", "ACCESS"};
        case liveStage::stageMatches:
            return {"Upcoming matches", matchesSubtitle(b), "MATCH",
                    width < fullRowsFrom ? "START (UTC)" : "START (UTC) / COMPETITION"};
        case liveStage::stageCoverage:
            return {"Bookmaker coverage", "Upcoming fixture counts at the time of the check", "BOOKMAKER", "UPCOMING MATCHES"};
        case liveStage::stageFixtureSports:
            return {"Choose a sport", "A fixture lookup can use 1 credit.", "SPORT", "WORKSPACE ACCESS"};
        case liveStage::stageOdds:
        case liveStage::stageCompare: break;
    }
    // Reached for the odds and comparison stages, which renderLive sends to their own views.
    return {};
}

void append(std::vector<std::string>& lines, std::vector<std::string> more) {
    for (auto& line : more) lines.push_back(std::move(line));
}

// The list's rows from `first` to `last`, striped, the highlighted one marked.
void appendRows(std::vector<std::string>& lines, const screenStyle& s, const liveBrowser& b, const liveOptions& list,
                std::size_t first, std::size_t last, int width) {
    // Too narrow for the competition: only the text before " UTC" stays, so "18:00 UTC · Cup"
    // becomes "18:00". A detail without that mark becomes empty, and pickerRow then shows the name
    // alone.
    const bool timeOnly = b.stage == liveStage::stageMatches && width < fullRowsFrom;
    for (std::size_t i = first; i < last; ++i) {
        const liveChoice row = list[i];
        std::string_view detail = row.detail;
        if (timeOnly) {
            const auto utc = detail.find(" UTC");
            detail = utc == std::string_view::npos ? std::string_view() : detail.substr(0, utc);
        }
        const bool selected = static_cast<int>(i) == b.index;
        const std::string text = pickerRow(s, row.name, detail, width, selected, b.stage);
        // The highlight comes before the other colours, so a muted sport without bookmakers still
        // stands out when selected.
        if (selected) {
            lines.push_back(paint(s, text, width, palette::signal, palette::signalShade, true));
        } else if (b.stage == liveStage::stageFixtureSports && sportBookCount(b, row.id) == 0) {
            lines.push_back(paint(s, text, width, palette::muted, palette::canvas, false));
        } else {
            // Stripes follow the index in the whole list, not the line on screen, so a row keeps
            // its shade while the list scrolls.
            lines.push_back(paint(s, text, width, palette::ink, i % 2 == 1 ? palette::canvas : palette::panel, false));
        }
    }
}

std::vector<std::string> renderList(const screenStyle& s, const liveBrowser& b, int width, int rows) {
    const stageTexts texts = textsFor(b, width);
    const liveOptions list(b);
    const std::size_t n = list.size();
    const bool matches = b.stage == liveStage::stageMatches;

    std::vector<std::string> lines = liveHeading(s, texts.title, trail(b), width, rows);
    // At this width pickerRow drops the detail column, so the highlighted sport's detail stands
    // under the heading instead. The index is checked because the list can be empty.
    if (b.stage == liveStage::stageFixtureSports && width < fixtureSportsTwoColumnsFrom && b.index >= 0 &&
        static_cast<std::size_t>(b.index) < n) {
        lines.push_back(contentLine(s, list[static_cast<std::size_t>(b.index)].detail, width, palette::muted, false));
    }
    if (!texts.subtitle.empty() && rows > 5) append(lines, wrappedContent(s, texts.subtitle, width, palette::muted));
    if (b.search) {
        // The label takes 11 of the 14 cells set aside, which leaves room for the cursor; a very
        // narrow screen still gets 1 cell of input.
        lines.push_back(paint(
            s, "   Filter  " + console::showInputTail(b.filter, std::max(width - 14, 1)) + std::string(console::inputCursor(s)),
            width, palette::accent, palette::panel, true));
    }
    if (!b.notice.empty()) append(lines, wrappedContent(s, b.notice, width, b.loading ? palette::accent : palette::caution));
    // A notice takes the place of the coverage gap, and only the first gap is told.
    if (matches && !b.fixtures.missing.empty() && b.notice.empty()) {
        std::string gap = coverageMessage(b.fixtures.missing.front());
        if (n == 0) gap += " Reload or check other books.";
        append(lines, wrappedContent(s, gap, width, palette::caution));
    }

    if (n > 0) {
        const auto rowCount = static_cast<std::size_t>(std::max(rows, 1));
        // The list must keep at least one line. With 5 rows and 7 lines above, the lines are cut
        // to 4 and the highlighted row gets the fifth.
        if (lines.size() >= rowCount) lines.resize(rowCount - 1);
        // The column header is drawn only if two lines remain below it.
        if (rowCount - lines.size() > 2) {
            lines.push_back(paint(s, pickerRow(s, texts.nameColumn, texts.detailColumn, width, false, b.stage), width,
                                  palette::muted, palette::panel, true));
        }
        std::size_t room = rowCount - lines.size();
        // A list that does not fit gives up one line for its position, unless just one line is
        // left, which the highlighted row needs.
        const bool allFit = room >= n || room <= 1;
        if (!allFit) --room;
        // The window is as low as it can be with the highlighted row inside.
        const auto total = static_cast<std::int64_t>(n);
        // Signed, because the differences below go under zero when the list is shorter than the
        // room or the highlight is near the top.
        const auto shown = static_cast<std::int64_t>(room);
        // With 20 rows, 8 lines of room and index 10, one line goes to the position and 7 show
        // rows: the smaller of 20 - 7 and 10 - 7 + 1 is 4, so rows 4 to 10 are drawn and the
        // position reads "5–11 of 20". Index 19 gives 13, the last full window; index 2 gives -4,
        // raised to 0.
        const auto first =
            static_cast<std::size_t>(std::max(std::min(total - shown, std::int64_t{b.index} - shown + 1), std::int64_t{0}));
        const std::size_t last = std::min(first + room, n);
        appendRows(lines, s, b, list, first, last, width);
        if (!allFit)
            lines.push_back(contentLine(s, fmt::format("{}–{} of {}", first + 1, last, n), width, palette::muted, false));
    } else {
        if (b.notice.empty()) {
            if (b.search) {
                // An empty filter result is told apart from an empty load. The pregame sentence
                // also needs no gap and no further page, since either could account for the
                // missing matches.
                lines.push_back(contentLine(s, "No matches for this filter.", width, palette::muted, false));
            } else if (matches && b.fixtures.missing.empty() && b.fixtures.cursor.empty()) {
                append(lines,
                       wrappedContent(s, "No eligible pregame fixtures for this bookmaker and sport.", width, palette::muted));
            }
        }
        // Outside the notice test, so the cost of checking other books is shown under a notice
        // too.
        if (matches && !b.loading && !b.search) {
            append(lines, wrappedContent(s, "Checking other books uses up to 1 credit.", width, palette::muted));
        }
    }
    return console::fill(s, std::move(lines), width, rows, palette::canvas);
}

}  // namespace

std::vector<std::string> renderLive(const console::consoleModel& console, const liveBrowser& b, int width, int rows) {
    const screenStyle s = console.style();
    switch (b.stage) {
        // These two stages have no picker list; the default takes all the others.
        case liveStage::stageOdds: return renderWatchedOdds(console, b, width, rows);
        case liveStage::stageCompare: return renderComparedOdds(console, b, width, rows);
        default: return renderList(s, b, width, rows);
    }
}

std::vector<std::string> liveHeading(const screenStyle& s, std::string_view title, std::string_view trail, int width, int rows) {
    std::vector<std::string> lines;
    // The blank line is the first thing given up on a short screen.
    if (rows > 6) lines.push_back(contentLine(s, "", width, palette::ink, false));
    if (!trail.empty()) lines.push_back(contentLine(s, trail, width, palette::accent, false));
    lines.push_back(contentLine(s, title, width, palette::ink, true));
    return lines;
}

std::string pickerRow(const screenStyle& s, std::string_view name, std::string_view detail, int width, bool selected,
                      liveStage stage) {
    // Unselected rows get three spaces where the pointer and its spaces would stand, so that names
    // line up.
    const std::string prefix = selected ? fmt::format(" {} ", console::pointer(s)) : std::string("   ");
    const bool twoColumns =
        (width >= twoColumnsFrom && (stage == liveStage::stageCoverage || stage == liveStage::stageMatches)) ||
        (width >= fixtureSportsTwoColumnsFrom && stage == liveStage::stageFixtureSports);
    // From 52 cells every stage may have two columns; below that only coverage and matches from 40
    // and fixture sports from 44.
    if (detail.empty() || (width < fullRowsFrom && !twoColumns)) return prefix + support::terminalText(name);
    // The cell where the detail starts. At width 60 it is 36: 3 for the prefix, 31 for the name
    // and a gap of 2, which leaves 22 for the detail.
    int split = width * 3 / 5;
    if (stage == liveStage::stageCoverage) {
        split = width / 2;
    } else if (stage == liveStage::stageFixtureSports && width < fixtureSportsSplitFrom) {
        // Leaves the detail 20 cells at any of these widths, and the name the rest: 17 at width
        // 44.
        split = width - 22;
    } else if (stage == liveStage::stageMatches && width < fullRowsFrom) {
        // Leaves 14 cells for the start time, which appendRows has already cut before " UTC".
        split = width - 16;
    }
    return prefix + console::textColumn(name, std::max(split - 5, 1)) + "  " +
           console::textColumn(detail, std::max(width - split - 2, 1));
}

std::string coverageMessage(const cli::missingEntry& entry) {
    // Known reasons have a sentence of their own, which wins over any detail sent with the entry.
    if (entry.Reason == "source_timeout") return "The feed did not respond in time.";
    if (entry.Reason == "source_unavailable") return "The feed could not be verified.";
    if (!entry.Detail.empty()) return entry.Detail;
    return "Current coverage is unavailable.";
}

}  // namespace brevanta::live
