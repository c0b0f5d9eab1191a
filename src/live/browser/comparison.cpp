/*
 * Runs the stage in which a watched fixture's odds are compared with another bookmaker's. Without
 * a comparison, keys edit the reference and Enter starts the read; with one, they scroll, switch
 * sides or read again. Whether b.comparison is set decides between the two modes, and
 * fetchComparison clears it, so a refresh passes through the input mode while it loads.
 */
#include "live/browser/comparison.hpp"

#include <algorithm>
#include <string>

#include "console/console_input.hpp"
#include "live/browser/comparison_view.hpp"
#include "live/browser/watched_odds.hpp"
#include "live/reads/owned_fixture.hpp"
#include "support/text.hpp"

namespace brevanta::live {
namespace {

constexpr std::string_view referencePrefix = "c1_";

bool scrollKey(std::string_view name) { return name == "up" || name == "down" || name == "pgup" || name == "pgdown"; }

}  // namespace

void editComparison(liveBrowser& b, std::string_view text, bool remove) {
    if (b.loading || b.comparison) return;
    if (remove) {
        console::removeLastCharacter(b.compareRef);
        return;
    }
    const std::string safe = support::terminalText(text);
    // Sizes are bytes after cleaning: 680 held plus 20 pasted just fits, while 690 plus 20 is
    // dropped whole, since a cut reference would name nothing.
    if (b.compareRef.size() + safe.size() > compareRefLimit) return;
    b.compareRef += safe;
}

bool acceptableReference(const liveBrowser& b) {
    const std::string_view ref = b.compareRef;
    // The prefix test also rejects empty input, and the last test stops a fixture from being
    // compared with itself.
    return ref.starts_with(referencePrefix) && ref.find_first_of(" \t") == std::string_view::npos && ref != b.fixture.Ref;
}

tui::command compareOddsKey(console::consoleModel& console, liveBrowser& b, const tui::keyPress& press) {
    const std::string name = console::keyName(press);
    // During a read Enter also ends up in editComparison, which ignores it because b.loading is
    // set.
    if (!b.comparison || b.loading) {
        if (name == "enter" && !b.loading) {
            if (acceptableReference(b)) return fetchComparison(console, b);
            b.notice = unacceptableReferenceMessage;
            return {};
        }
        editComparison(b, press.text, name == "backspace");
        return {};
    }
    if (name == "r") return fetchComparison(console, b);
    if (name == "tab" || name == "shift+tab") {
        // Side by side both panes show; there is nothing to switch.
        if (console.width < comparePanesFrom) {
            b.compareSide = b.compareSide == 0 ? 1 : 0;
            // The two sides can differ in length, so a position kept from one could lie past the
            // end of the other.
            b.index = 0;
        }
    } else if (scrollKey(name)) {
        scrollOdds(b, name, comparisonLength(console, b));
    }
    return {};
}

tui::command fetchComparison(console::consoleModel& console, liveBrowser& b) {
    // compareRef is left alone, so a refresh reads the same reference and a failed read leaves it
    // there to correct.
    b.comparison.reset();
    b.index = 0;
    b.notice = comparingMessage;
    // The job reads its own copy of the watched row: the loaded pages may go first.
    return b.start(console.ctx, [a = console.app, read = b.reads().compare, watched = ownedFixture(b.fixture), ref = b.compareRef,
                                 limit = b.directory.grants.MaxPageSize](const support::contextRef& ctx, const liveEmit&) {
        auto compared = read(a, ctx, watched.row, ref, limit);
        if (!compared) return liveResult{std::monostate{}, compared.error()};
        return liveResult{std::move(*compared), std::nullopt};
    });
}

console::keyHints compareKeys(const console::consoleModel& console, const liveBrowser& b, std::string_view arrows) {
    const console::consoleKey back{"Esc", "Back"};
    if (b.comparison) {
        const console::consoleKey scroll{std::string(arrows), "Scroll"};
        const console::consoleKey refresh{"r", "Refresh · 4 credits max"};
        if (console.width < comparePanesFrom) return {{"Tab", "Switch book"}, back, {scroll, refresh}};
        return {scroll, back, {refresh}};
    }
    if (b.loading) return {{}, back, {}};
    return {{"Enter", "Compare"}, back, {}};
}

}  // namespace brevanta::live
