/*
 * Turns key presses on the home screen into state changes and into requests that the caller
 * carries out. Text goes from key to editInput, Enter goes to activate, and filter rebuilds the
 * list of matching entries when the query is edited or cleared. actions_ holds indices into the
 * fixed table while selected_ is a position in actions_, so rebuilding the one means setting the
 * other again. The drawing methods are const and read that same state, so a frame shows what the
 * last change left.
 */
#include "console/console_rail.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>

#include "console/console_input.hpp"
#include "support/ascii.hpp"
#include "support/text.hpp"

namespace brevanta::console {
namespace {

// From this width the home screen has a detail pane beside the rail.
constexpr int detailPaneFrom = 82;

// Splits at Unicode white space. A run of spaces yields no empty words, so " get  odds " gives
// "get" and "odds".
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    while (!text.empty()) {
        const auto [rune, size] = support::decodeRune(text);
        if (support::isUnicodeSpace(rune)) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has an unspecified value; clearing it makes sure the next word
            // starts empty.
            current.clear();
        } else {
            current.append(text.substr(0, size));
        }
        text.remove_prefix(size);
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// What the search looks in: the title, the command words and the summary.
std::string searchText(const consoleAction& entry) {
    std::string text(entry.title);
    for (const auto arg : entry.args) {
        text += ' ';
        text += arg;
    }
    text += ' ';
    text += entry.summary;
    return support::asciiLowered(text);
}

}  // namespace

std::span<const consoleAction> consoleActions() {
    // Built once and kept for the whole run, so the span returned here and the pointers current()
    // hands out stay valid. At most one of the three trailing flags is set per entry, and entries
    // that leave them out get false.
    static const std::array<consoleAction, 10> entries{{
        {"Live odds", "Browse upcoming matches, follow prices, and compare bookmakers.", "", {}, false, true, false},
        {"Find fixtures",
         "Choose a sport and copy a current fixture reference for an odds lookup or comparison.",
         "",
         {},
         false,
         false,
         true},
        {"Get odds",
         "Look up current prices for a fixture reference you already have.",
         "Up to 1 credit",
         {"odds", "get"},
         true,
         false,
         false},
        {"Sports catalogue", "See which sports are published in the Brevanta catalogue.", "", {"catalogue", "sports"}},
        {"Bookmaker catalogue", "Look up bookmaker names, regions, and API identifiers.", "", {"catalogue", "bookmakers"}},
        {"Workspace usage", "Check your remaining credits and requests per minute.", "", {"account", "usage"}},
        {"Workspace coverage", "See the data sources that report coverage for your workspace.", "", {"account", "coverage"}},
        {"Entitlements", "Check which sources, sports, and features your workspace can access.", "", {"account", "entitlements"}},
        {"Connect API key", "Save an existing workspace API key using a hidden prompt.", "", {"auth", "login"}},
        {"Command reference", "Look up shell commands, flags, and output formats.", "", {"--help"}},
    }};
    return entries;
}

// actions_ starts empty, so without this first filter the rail would list nothing.
consoleRail::consoleRail() { filter(); }

// The form is handled first and returns on every path, so while it is open "q", "/" and the arrows
// never reach the rail's own bindings. Below it, the navigation keys come before the search text
// so that they still work during a search, while "/" and "q" come after it so that they can be
// typed into the query.
consoleRequest consoleRail::key(const tui::keyPress& press) {
    const std::string name = keyName(press);
    if (enteringFixture_) {
        if (name == "esc") {
            // The typed reference stays in fixtureRef_ here; activate clears it when the form is
            // next opened.
            enteringFixture_ = false;
            return {};
        }
        if (name == "enter") {
            fixtureRef_ = cleanInput(fixtureRef_, true);
            // An empty reference leaves the form open and sends no request.
            if (fixtureRef_.empty() || fixtureRef_.size() > fixtureRefLimit) return {};
            enteringFixture_ = false;
            return consoleRequest::run("Get odds", {"odds", "get", "--fixture", fixtureRef_});
        }
        editInput(press.text, name == "backspace");
        return {};
    }
    if (name == "up" || name == "shift+tab") {
        move(-1);
    } else if (name == "down" || name == "tab") {
        move(+1);
    } else if (name == "esc") {
        // Esc works in two steps: the first ends the search and lists every entry again, the next
        // one quits.
        if (!searching_) return consoleRequest::quit();
        searching_ = false;
        query_.clear();
        filter();
    } else if (name == "enter") {
        // With no matching entry current() is null and Enter does nothing.
        if (const auto* entry = current()) return activate(*entry);
    } else if (searching_) {
        editInput(press.text, name == "backspace");
    } else if (name == "/") {
        searching_ = true;
    } else if (name == "q") {
        return consoleRequest::quit();
    }
    return {};
}

// Both flags can be set at once, because opening the form from a search result leaves searching_
// true. The form is therefore tested first, and after Esc closes it the search goes on with its
// query intact.
void consoleRail::editInput(std::string_view text, bool backspace) {
    std::string* target = nullptr;
    std::size_t limit = 0;
    if (enteringFixture_) {
        target = &fixtureRef_;
        limit = fixtureRefLimit;
    } else if (searching_) {
        target = &query_;
        limit = queryLimit;
    } else {
        return;
    }
    if (backspace) {
        removeLastCharacter(*target);
    } else {
        // White space is dropped from a reference but kept in a query, where it separates the
        // words. The limits count bytes, not characters: at 79 bytes of query, a two-byte "é"
        // would make 81 and is refused.
        const std::string cleaned = cleanInput(text, enteringFixture_);
        // An insertion that would pass the limit is refused whole.
        if (target->size() + cleaned.size() <= limit) *target += cleaned;
    }
    if (target == &query_) filter();
}

// An entry matches when each word of the query occurs somewhere in its search text, in any order
// and also inside longer words: "usage cred" leaves only Workspace usage. An empty query has no
// words, so all_of is true for every entry and the full list comes back.
void consoleRail::filter() {
    actions_.clear();
    const auto wanted = words(support::asciiLowered(query_));
    const auto entries = consoleActions();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string text = searchText(entries[i]);
        const bool matches = std::all_of(wanted.begin(), wanted.end(),
                                         [&](const std::string& word) { return text.find(word) != std::string::npos; });
        if (matches) actions_.push_back(static_cast<int>(i));
    }
    // The old position may lie past the end of the new list or point at another entry. This also
    // means that each edit of the query moves the highlight back to the top.
    selected_ = 0;
}

void consoleRail::move(int delta) {
    if (actions_.empty()) return;
    const int n = static_cast<int>(actions_.size());
    // C++ remainders can be negative, hence the second "+ n) % n". With n = 10, moving by -1 from
    // 0 gives 9; a step of -25 gives -15, then -5, then 5. The early return above keeps n from
    // being zero.
    selected_ = ((n + selected_ + delta) % n + n) % n;
}

void consoleRail::select(int position) {
    if (position >= 0 && position < static_cast<int>(actions_.size())) selected_ = position;
}

void consoleRail::reset() {
    enteringFixture_ = false;
    fixtureRef_.clear();
    searching_ = false;
    query_.clear();
    // Must come after query_ is cleared, or the old search would still narrow the list.
    filter();
}

// The flags decide before the arguments do: the two live entries have no arguments, and the one
// that asks for a fixture only opens the form, leaving key to build its command on Enter.
consoleRequest consoleRail::activate(const consoleAction& entry) {
    if (entry.opensLive) return consoleRequest::openLive(liveEntry::liveOdds);
    if (entry.findsFixtures) return consoleRequest::openLive(liveEntry::findFixtures);
    if (entry.asksFixture) {
        enteringFixture_ = true;
        fixtureRef_.clear();
        return {};
    }
    std::vector<std::string> arguments(entry.args.begin(), entry.args.end());
    // Sign-in is recognised by its title, so this text must match the table's entry; otherwise the
    // command would go out as an ordinary run request.
    if (entry.title == "Connect API key") return consoleRequest::login(std::move(arguments));
    return consoleRequest::run(std::string(entry.title), std::move(arguments));
}

const consoleAction* consoleRail::current() const {
    if (actions_.empty()) return nullptr;
    // Two lookups: selected_ picks a position in actions_, and the index found there picks the
    // table entry.
    return &consoleActions()[static_cast<std::size_t>(actions_[static_cast<std::size_t>(selected_)])];
}

keyHints consoleRail::keys(std::string_view arrows) const {
    const std::string arrowKeys(arrows);
    // Tested before the search for the same reason as in editInput: searching_ may still be true
    // behind the form.
    if (enteringFixture_) return {{"Enter", "Get odds"}, {"Esc", "Back"}, {}};
    if (searching_) return {{"Enter", "Open"}, {"Esc", "Clear"}, {{arrowKeys, "Select"}}};
    return {{"Enter", "Open"}, {"q", "Quit"}, {{arrowKeys, "Select"}, {"/", "Search"}}};
}

std::vector<std::string> consoleRail::renderHome(const screenStyle& s, int w, int rows) const {
    if (w < detailPaneFrom) return commandRail(s, w, rows, w);
    // The rail takes a third of the width, at most 35 cells, and the bar takes one: 82 cells split
    // into 27 + 1 + 54, and 120 into 35 + 1 + 84.
    const int railWidth = std::min(w / 3, 35);
    const auto rail = commandRail(s, railWidth, rows, w);
    const auto details = actionDetails(s, w - railWidth - 1, rows);
    const std::string bar = paint(s, separator(s), 1, palette::line, palette::canvas, false);
    std::vector<std::string> lines;
    lines.reserve(rail.size());
    for (std::size_t i = 0; i < rail.size() && i < details.size(); ++i) lines.push_back(rail[i] + bar + details[i]);
    return lines;
}

std::vector<std::string> consoleRail::commandRail(const screenStyle& s, int w, int rows, int consoleWidth) const {
    const auto entries = consoleActions();
    std::vector<std::string> lines;
    lines.push_back(paint(s, "", w, palette::ink, palette::panel, false));
    lines.push_back(paint(s, "   COMMANDS", w, palette::muted, palette::panel, true));
    // The prefix takes six cells and the cursor is given one, which leaves w - 7 for the query,
    // but at least 1 on a very narrow screen.
    const std::string search = searching_ ? "   /  " + showInputTail(query_, std::max(w - 7, 1)) + std::string(inputCursor(s))
                                          : std::string("   /  Find a command");
    lines.push_back(paint(s, search, w, palette::accent, palette::panel, false));
    lines.push_back(paint(s, "", w, palette::ink, palette::panel, false));

    std::string_view cost;
    // The cost is shown here only when no detail pane shows it. That depends on the terminal's
    // width, as w is just 27 to 35 in the two-pane layout. From seven rows up, at least two
    // entries still fit beside the cost line.
    if (const auto* entry = current(); entry && consoleWidth < detailPaneFrom && rows >= 7) cost = entry->cost;
    // Four rows are already taken by the heading, the search line and the blank lines around them.
    const int visible = std::max(rows - 4, 1) - (cost.empty() ? 0 : 1);
    const int count = static_cast<int>(actions_.size());
    // Scrolls just far enough to keep the selection on the last visible row: with visible = 6,
    // selected_ = 7 gives first = 2 and shows positions 2 to 7, while selections up to 5 leave the
    // list at the top.
    const int first = std::max(selected_ - visible + 1, 0);
    for (int i = first; i < count && i < first + visible; ++i) {
        const auto& entry = entries[static_cast<std::size_t>(actions_[static_cast<std::size_t>(i)])];
        if (i == selected_) {
            lines.push_back(
                paint(s, fmt::format("  {} {}", pointer(s), entry.title), w, palette::signal, palette::signalShade, true));
        } else {
            lines.push_back(paint(s, fmt::format("    {}", entry.title), w, palette::ink, palette::panel, false));
        }
    }
    if (actions_.empty()) lines.push_back(paint(s, "    No matching commands", w, palette::ink, palette::panel, false));
    if (!cost.empty()) lines.push_back(paint(s, fmt::format("    {}", cost), w, palette::caution, palette::panel, false));
    return fill(s, std::move(lines), w, rows, palette::panel);
}

std::vector<std::string> consoleRail::actionDetails(const screenStyle& s, int w, int rows) const {
    std::vector<std::string> lines;
    lines.push_back(paint(s, "", w, palette::ink, palette::canvas, false));
    const auto* selectedEntry = current();
    if (selectedEntry == nullptr) return fill(s, std::move(lines), w, rows, palette::canvas);
    const auto& entry = *selectedEntry;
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
        // Spells the entry as a shell command. Get odds reads "$ brevanta odds get --fixture
        // <ref>", where the option stands for the one key adds with the entered reference.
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

std::vector<std::string> consoleRail::renderFixtureInput(const screenStyle& s, int w, int rows) const {
    std::vector<std::string> lines;
    lines.push_back(contentLine(s, "Fixture reference", w, palette::ink, true));
    for (auto& line : wrappedContent(s, "Paste a reference from Find fixtures.", w, palette::muted)) {
        lines.push_back(std::move(line));
    }
    // The label takes 14 cells; w - 16 leaves two more beside the text, where the cursor goes.
    lines.push_back(paint(s, "   Reference  " + showInputTail(fixtureRef_, std::max(w - 16, 1)) + std::string(inputCursor(s)), w,
                          palette::accent, palette::panel, true));
    lines.push_back(contentLine(s, "Uses up to 1 credit.", w, palette::caution, false));
    return fill(s, std::move(lines), w, rows, palette::canvas);
}

}  // namespace brevanta::console
