/*
 * Maps key presses to browser changes and builds the matching key hints. liveKey settles Esc and
 * Ctrl+C itself and passes the rest on by stage; the list stages go through listKey, where Enter
 * leads to choose, which moves to another stage or closes the browser and may start a read.
 * liveKeys splits the stages the same way. Keys and hints test the state separately, so a
 * condition changed in one has to be changed in the other too.
 */
#include "live/browser/live_keys.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "cli/commands/data_views.hpp"
#include "live/browser/comparison.hpp"
#include "live/browser/live_choices.hpp"
#include "live/browser/watched_odds.hpp"

namespace brevanta::live {
namespace {

using console::consoleKey;
using console::keyHints;

constexpr int pageStep = 10;

void close(liveBrowser& b) {
    b.stop();
    b.closed = true;
}

// Undoes one layer per press: an open confirmation, then the filter, then the stage. With a filter
// active on the matches, the first Esc clears it and the second returns to the sports.
void back(liveBrowser& b) {
    if (b.confirmRefresh) {
        b.confirmRefresh = false;
        return;
    }
    if (b.search) {
        b.index = 0;
        b.filter.clear();
        b.search = false;
        return;
    }
    switch (b.stage) {
        case liveStage::stageBooks:
        case liveStage::stageFixtureSports: close(b); return;
        case liveStage::stageCoverage: {
            const auto origin = b.coverageOrigin;
            b.changeStage(origin.stage);
            b.index = origin.index;
            b.notice = origin.notice;
            return;
        }
        case liveStage::stageCompare:
            b.comparison.reset();
            b.compareRef.clear();
            b.changeStage(liveStage::stageOdds);
            return;
        default:
            // Relies on the enumerators' order: odds (3) goes to matches (2), then sports (1),
            // then books (0). Stages whose way back is not one number down have their own case
            // above, so a new enumerator has to respect both.
            b.changeStage(static_cast<liveStage>(static_cast<int>(b.stage) - 1));
            b.confirmRefresh = false;
            return;
    }
}

tui::command choose(console::consoleModel& console, liveBrowser& b, const liveOptions& list) {
    // While a read runs, the rows may be about to be replaced, so Enter does nothing. The bounds
    // test also covers an empty list, where index 0 is already outside.
    if (b.loading || b.index < 0 || static_cast<std::size_t>(b.index) >= list.size()) return {};
    // A copy, because the list is valid only while the browser is unchanged and the cases below
    // change it.
    const liveChoice row = list[static_cast<std::size_t>(b.index)];
    switch (b.stage) {
        case liveStage::stageBooks:
            b.book = row;
            b.changeStage(liveStage::stageSports);
            return {};
        case liveStage::stageSports:
            b.sport = row;
            b.changeStage(liveStage::stageMatches);
            return fetchMatches(console, b, false);
        case liveStage::stageMatches: {
            // A pair that lists fixtures gives no odds to open.
            if (fixturesOnly(b, b.sport.id)) return {};
            std::size_t position = 0;
            // The id, not the index, finds the fixture: under a filter, index 0 may be the match
            // with id "42". An id that is not a number or lies past the loaded rows opens nothing.
            const auto [end, failed] = std::from_chars(row.id.data(), row.id.data() + row.id.size(), position);
            if (failed != std::errc() || position >= b.fixtures.rows.size()) return {};
            b.fixture = b.fixtures.rows[position];
            b.changeStage(liveStage::stageOdds);
            return startWatchedOdds(console, b, watch_mode::autoMode);
        }
        case liveStage::stageCoverage: {
            const auto book = std::ranges::find(b.directory.books, row.id, &liveChoice::id);
            if (!coverageHasMatches(b, row.id) || book == b.directory.books.end()) return {};
            // Takes the directory's entry rather than the row, whose detail is coverage text. The
            // sport stays, so the same sport's matches are loaded for the new bookmaker.
            b.book = *book;
            b.changeStage(liveStage::stageMatches);
            return fetchMatches(console, b, false);
        }
        case liveStage::stageFixtureSports: {
            if (sportBookCount(b, row.id) == 0) return {};
            // The listing runs as a console command outside the browser, which is therefore closed
            // before the command is handed over.
            auto listing = listFixtures(b, row);
            close(b);
            return console.run(std::move(listing.title), std::move(listing.args));
        }
        default: return {};
    }
}

tui::command listKey(console::consoleModel& console, liveBrowser& b, const tui::keyPress& press, const std::string& name) {
    const liveOptions list(b);
    const int last = std::max(static_cast<int>(list.size()) - 1, 0);
    if (name == "up" || name == "shift+tab") {
        b.index = std::max(b.index - 1, 0);
    } else if (name == "down" || name == "tab") {
        b.index = std::min(b.index + 1, last);
    } else if (name == "pgup") {
        b.index = std::max(b.index - pageStep, 0);
    } else if (name == "pgdown") {
        b.index = std::min(b.index + pageStep, last);
    } else if (name == "enter") {
        return choose(console, b, list);
    } else if (b.search) {
        // This branch comes after the movement keys and Enter, which keep working while the filter
        // is active, and before the letter keys, so that q, r, n, / and a are typed instead of
        // acting.
        input(b, press.text, name == "backspace");
    } else if (name == "q") {
        close(b);
    } else if (name == "r") {
        if (b.loading) return {};
        if (b.stage == liveStage::stageBooks || b.stage == liveStage::stageFixtureSports) return fetchLiveDirectory(console, b);
        if (b.stage == liveStage::stageMatches) return fetchMatches(console, b, false);
    } else if (name == "n") {
        // A standing notice, such as a failed read's error, blocks the next page; a reload that
        // succeeds clears it. The hint in listKeys uses the same test.
        if (b.stage == liveStage::stageMatches && !b.loading && !b.fixtures.cursor.empty() && b.notice.empty()) {
            return fetchMatches(console, b, true);
        }
    } else if (name == "/") {
        b.search = true;
    } else if (name == "a") {
        if (b.stage == liveStage::stageMatches && !b.loading) return compareBooks(console, b);
    }
    return {};
}

// The hints of the list stages, first matching state first.
keyHints listKeys(const liveBrowser& b, std::string_view arrows) {
    const std::string select(arrows);
    const consoleKey back{"Esc", "Back"};
    const consoleKey clearFilter{"Esc", "Clear filter"};
    const consoleKey selectKey{select, "Select"};
    const consoleKey filterKey{"/", "Filter"};
    const consoleKey none{};

    const liveOptions list(b);
    std::optional<liveChoice> highlighted;
    if (b.index >= 0 && static_cast<std::size_t>(b.index) < list.size()) highlighted = list[static_cast<std::size_t>(b.index)];
    const bool idle = !b.loading;

    // Applies when nothing is loading; during a load this stage falls through to the shared filter
    // and loading hints below.
    if (b.stage == liveStage::stageFixtureSports && idle) {
        const bool access = highlighted && sportBookCount(b, highlighted->id) > 0;
        const consoleKey listFixtures = access ? consoleKey{"Enter", "List fixtures"} : none;
        const consoleKey reload{"r", "Reload access"};
        // With the filter active, letters are typed, so the hints for r and / are left out.
        if (b.search) return {listFixtures, clearFilter, {selectKey}};
        if (list.empty()) return {reload, back, {}};
        if (access) return {listFixtures, back, {selectKey, filterKey, reload}};
        return {selectKey, back, {filterKey, reload}};
    }
    if (b.stage == liveStage::stageCoverage && idle) {
        const bool matches = highlighted && coverageHasMatches(b, highlighted->id);
        const consoleKey viewMatches = matches ? consoleKey{"Enter", "View matches"} : none;
        if (b.search) return {viewMatches, clearFilter, {selectKey}};
        return {viewMatches, back, {selectKey, filterKey}};
    }
    if (b.search) {
        // Enter opens nothing for such a pair, as choose returns early, so "Open" is not offered.
        if (b.stage == liveStage::stageMatches && fixturesOnly(b, b.sport.id)) return {selectKey, clearFilter, {}};
        return {{"Enter", "Open"}, clearFilter, {selectKey}};
    }
    if (b.loading) return {none, {"Esc", "Cancel"}, {}};
    if (b.stage == liveStage::stageMatches) {
        const consoleKey reload{"r", "Reload"};
        const consoleKey otherBooks{"a", "Other books"};
        const consoleKey nextPage{"n", "Next page"};
        const bool more = !b.fixtures.cursor.empty() && b.notice.empty();
        if (b.fixtures.rows.empty() && !more) return {otherBooks, back, {reload}};
        // No rows yet a cursor: the next page may still hold matches, so n becomes the first hint.
        if (b.fixtures.rows.empty()) return {nextPage, back, {otherBooks, filterKey, reload}};
        // A fixtures-only pair has no odds to view.
        const consoleKey open = fixturesOnly(b, b.sport.id) ? selectKey : consoleKey{"Enter", "View odds"};
        if (more) return {open, back, {nextPage, otherBooks, filterKey, reload}};
        return {open, back, {otherBooks, filterKey, reload}};
    }
    if (b.stage == liveStage::stageBooks) {
        const consoleKey reload{"r", "Reload access"};
        if (b.directory.books.empty()) return {reload, back, {}};
        return {{"Enter", "Choose book"}, back, {selectKey, filterKey, reload}};
    }
    if (b.stage == liveStage::stageSports) return {{"Enter", "Choose sport"}, back, {selectKey, filterKey}};
    return {none, back, {}};
}

keyHints oddsKeys(const console::consoleModel& console, const liveBrowser& b, std::string_view arrows) {
    const consoleKey back{"Esc", "Back"};
    // Tested first, as in back, where Esc withdraws the confirmation before anything else.
    if (b.confirmRefresh) return {{"Enter", "Confirm"}, {"Esc", "Cancel"}, {}};
    const consoleKey scroll{std::string(arrows), "Scroll"};
    const consoleKey compare{"m", "Compare"};
    if (b.loading) {
        if (b.mode != watch_mode::stream) return {{"c", "Stop updates"}, back, {scroll}};
        const consoleKey disconnect{"c", "Disconnect"};
        // Without rows there is nothing to compare, so disconnecting takes the first place.
        if (b.odds.rows.empty()) return {disconnect, back, {scroll}};
        return {compare, back, {scroll, disconnect}};
    }
    const consoleKey snapshot{"s", "Snapshot · 1 credit max"};
    const consoleKey connect{"w", "Connect stream"};
    const consoleKey refresh{"r", "Timed refresh"};
    const consoleKey otherBooks{"a", "Other books"};
    // Uses the same list as compareBooks, so "Other books" is hinted when there is a bookmaker to
    // ask; more than 32 are still refused there.
    const bool others = !coverageBooks(b).empty();
    // Judged at the present time on each call, so the compare hint goes once no quote counts as
    // current, even if the rows stay.
    if (currentQuoteCount(b, console.app.now()) > 0) {
        std::vector<consoleKey> hints{scroll, snapshot};
        if (others) hints.push_back(otherBooks);
        hints.push_back(refresh);
        hints.push_back(connect);
        return {compare, back, std::move(hints)};
    }
    if (others) return {otherBooks, back, {snapshot, connect, refresh}};
    return {snapshot, back, {connect, refresh}};
}

}  // namespace

tui::command liveKey(console::consoleModel& console, liveBrowser& b, const tui::keyPress& press) {
    const std::string name = console::keyName(press);
    // Esc and Ctrl+C are settled ahead of the stages, so they work alike in all of them and are
    // not passed on to the stage handlers.
    if (name == "esc") {
        back(b);
        return {};
    }
    if (name == "ctrl+c") {
        b.stop();
        return tui::quit();
    }
    switch (b.stage) {
        case liveStage::stageOdds: return liveOddsKey(console, b, name);
        case liveStage::stageCompare: return compareOddsKey(console, b, press);
        default: return listKey(console, b, press, name);
    }
}

console::keyHints liveKeys(const console::consoleModel& console, const liveBrowser& b, std::string_view arrows) {
    switch (b.stage) {
        case liveStage::stageOdds: return oddsKeys(console, b, arrows);
        case liveStage::stageCompare: return compareKeys(console, b, arrows);
        default: return listKeys(b, arrows);
    }
}

std::int64_t currentQuoteCount(const liveBrowser& b, support::timestamp now) {
    // One moment is used for the whole count, so that all rows are judged alike.
    return std::ranges::count_if(b.odds.rows, [now](const cli::oddsRow& row) { return cli::currentQuote(now, row); });
}

}  // namespace brevanta::live
