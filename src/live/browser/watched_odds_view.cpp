/*
 * Builds the odds screen from top to bottom: heading, banner with the quote count, one explanation
 * at most from the notice group, hints, and last the odds in whatever height is left. Each step
 * appends to one vector of lines, whose size tells appendOddsWindow how much room remains. An open
 * refresh question replaces everything below the heading. The browser is only read, and a single
 * time value serves both the count and the odds lines.
 */
#include "live/browser/watched_odds_view.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "cli/commands/data_views.hpp"
#include "live/browser/live_choices.hpp"
#include "live/browser/live_keys.hpp"
#include "live/browser/live_view.hpp"
#include "live/browser/odds_lines.hpp"
#include "live/browser/odds_lines_render.hpp"
#include "live/browser/watched_odds.hpp"

namespace brevanta::live {
namespace {

using console::contentLine;
using console::screenStyle;
using console::wrappedContent;
namespace palette = console::palette;

// Below this height the hint about other bookmakers gives way to the odds.
constexpr int otherBooksHintFrom = 9;

struct banner {
    std::string text;
    console::rgb colour;
};

// The mode matters only while connecting, where it says what is being waited for. "auto" has no
// text of its own there and falls through to the last line, as does an unknown state.
banner bannerOf(const liveBrowser& b) {
    const std::string_view state = b.odds.state;
    if (state == odds_state::stopped) return {"Updates stopped", palette::muted};
    if (state == odds_state::websocket) return {"Live stream", palette::signal};
    if (state == odds_state::unavailable) return {"Feed unavailable", palette::caution};
    if (state == odds_state::snapshot) return {"Snapshot", palette::accent};
    if (state == odds_state::refreshComplete) return {"Timed refresh complete", palette::accent};
    if (state == odds_state::timedRefresh)
        return {fmt::format("Timed refresh · {} reads left", b.odds.remaining), palette::accent};
    if (state == odds_state::connecting) {
        if (b.mode == watch_mode::stream) return {"Connecting to stream…", palette::accent};
        if (b.mode == watch_mode::refresh) return {"Starting timed refresh…", palette::accent};
        if (b.mode == watch_mode::snapshot) return {"Loading snapshot…", palette::accent};
    }
    return {"Finding current odds…", palette::accent};
}

// The states in which an empty board means the match has no current prices.
bool delivered(std::string_view state) {
    // Stopped, unavailable and connecting are left out: there an empty board says nothing about
    // the match.
    return state == odds_state::websocket || state == odds_state::snapshot || state == odds_state::timedRefresh ||
           state == odds_state::refreshComplete;
}

void append(std::vector<std::string>& lines, std::vector<std::string> more) {
    for (auto& line : more) lines.push_back(std::move(line));
}

void appendOddsWindow(std::vector<std::string>& lines, const screenStyle& s, const liveBrowser& b, int width, int height,
                      support::timestamp now) {
    const auto oddsText = oddsLines(b.odds.rows, std::max(width - 6, 1), now);
    // The blank line is added only if a line is left after it: at height 12 it follows 3 lines but
    // not 11, where the last line goes to the odds. cmp_greater compares the signed height with
    // the unsigned size correctly.
    if (std::cmp_greater(height, lines.size() + 1)) lines.push_back(contentLine(s, "", width, palette::ink, false));
    const int room = std::max(height - static_cast<int>(lines.size()), 0);
    const auto count = static_cast<int>(oddsText.size());
    // The position line costs one row of odds, so it appears only when the lines overflow and at
    // least two rows are free.
    if (count > room && room > 1) {
        // With 40 lines, room 10 and index 35, nine lines are painted from min(35, 31) = 31, and
        // the position reads "Rows 32–40 of 40".
        append(lines, renderOddsLines(s, oddsText, width, room - 1, b.index));
        // The first line renderOddsLines shows.
        const int first = std::min(b.index, count - room + 1);
        lines.push_back(
            contentLine(s, fmt::format("Rows {}–{} of {}", first + 1, first + room - 1, count), width, palette::muted, false));
    } else {
        append(lines, renderOddsLines(s, oddsText, width, room, b.index));
    }
}

}  // namespace

std::vector<std::string> renderWatchedOdds(const console::consoleModel& console, const liveBrowser& b, int width, int height) {
    const screenStyle s = console.style();
    const support::timestamp now = console.app.now();
    std::vector<std::string> lines = liveHeading(s, cli::fixtureName(b.fixture), trail(b), width, height);

    if (b.confirmRefresh) {
        lines.push_back(contentLine(s, "Start timed refresh?", width, palette::signal, true));
        // Reads as "Up to 6 credits for 6 reads, 15s apart."; the figures come from the constants
        // the refresh itself runs on.
        append(lines, wrappedContent(s,
                                     fmt::format("Up to {} credits for {} reads, {}s apart.", refreshReads, refreshReads,
                                                 refreshInterval.count()),
                                     width, palette::caution));
        return console::fill(s, std::move(lines), width, height, palette::canvas);
    }

    auto [text, colour] = bannerOf(b);
    // Kept apart from the number of rows: a board can hold rows and still count no current quote,
    // which gets its own message below.
    const std::int64_t quotes = currentQuoteCount(b, now);
    if (quotes > 0) {
        text += " · " + itemCount(quotes, "quote", "quotes");
        if (b.odds.more) text += " on the first page";
    }
    lines.push_back(contentLine(s, text, width, colour, true));

    // One reason at most is shown: a notice goes before missing coverage, of which only the first
    // entry is named, and that before the empty-board message.
    if (!b.notice.empty()) {
        append(lines, wrappedContent(s, b.notice, width, palette::caution));
    } else if (!b.odds.missing.empty()) {
        append(lines, wrappedContent(s, coverageMessage(b.odds.missing.front()), width, palette::caution));
    } else if (b.odds.rows.empty() && delivered(b.odds.state)) {
        lines.push_back(contentLine(s, "No current prices for this match.", width, palette::muted, false));
    }

    // Held back while a task is loading, since its prices may still arrive.
    if (!b.loading && quotes == 0) {
        if (!b.odds.rows.empty())
            lines.push_back(contentLine(s, "No current prices on this page.", width, palette::muted, false));
        // Asks for the same books as the "a" key in liveOddsKey, so the hint is not given when the
        // key would do nothing.
        if (height >= otherBooksHintFrom && !coverageBooks(b).empty()) {
            append(lines, wrappedContent(s, "Press a to check other bookmakers for this sport (up to 1 credit).", width,
                                         palette::muted));
        }
    }

    // Comes last because the window is sized from the lines already there; a line added after it
    // would not be counted.
    if (!b.odds.rows.empty()) appendOddsWindow(lines, s, b, width, height, now);
    return console::fill(s, std::move(lines), width, height, palette::canvas);
}

}  // namespace brevanta::live
