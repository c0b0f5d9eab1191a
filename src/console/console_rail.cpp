// The command rail: its fixed entries, the search that narrows it, the fixture
// reference form, and the keys of the home screen and of a running command.
#include <algorithm>
#include <array>

#include "console/console.hpp"
#include "support/text.hpp"

namespace brevanta::console {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    while (!text.empty()) {
        const auto [rune, size] = support::decodeRune(text);
        if (support::isUnicodeSpace(rune)) {
            if (!current.empty()) out.push_back(std::move(current));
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
    return lowered(text);
}

// Drops what must not reach the screen (and, for a reference, white space); invalid
// bytes are kept as U+FFFD so that the field stays valid text.
std::string cleanInput(std::string_view text, bool dropSpaces) {
    std::string out;
    while (!text.empty()) {
        const auto [rune, size] = support::decodeRune(text);
        const bool invalid = rune == support::replacementRune && size == 1;
        if (dropSpaces && support::isUnicodeSpace(rune)) {
            // skipped
        } else if (support::unsafeTerminalRune(rune)) {
            // skipped
        } else if (invalid) {
            support::appendRune(out, support::replacementRune);
        } else {
            out.append(text.substr(0, size));
        }
        text.remove_prefix(size);
    }
    return out;
}

void removeLastCharacter(std::string& text) {
    if (text.empty()) return;
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) --start;
    text.erase(start);
}

}  // namespace

std::span<const consoleAction> consoleActions() {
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

tui::command consoleModel::key(const tui::keyPress& press) {
    const std::string name = keyName(press);
    if (name == "ctrl+c") {
        if (cancel) cancel();
        return tui::quit();
    }
    if (cancel || loginRunning) {
        // The pane keeps "Running" until the cancelled command's result arrives.
        if (name == "esc" && cancel) cancel();
        return {};
    }
    if (!resultTitle.empty()) return resultKey(name);
    if (enteringFixture) {
        if (name == "esc") {
            enteringFixture = false;
            return {};
        }
        if (name == "enter") {
            fixtureRef = cleanInput(fixtureRef, true);
            if (fixtureRef.empty() || fixtureRef.size() > fixtureRefLimit) return {};
            enteringFixture = false;
            return run("Get odds", {"odds", "get", "--fixture", fixtureRef});
        }
        editInput(press.text, name == "backspace");
        return {};
    }
    if (name == "up" || name == "shift+tab") {
        move(-1);
    } else if (name == "down" || name == "tab") {
        move(+1);
    } else if (name == "esc") {
        if (!searching) return tui::quit();
        searching = false;
        query.clear();
        filter();
    } else if (name == "enter") {
        if (!actions.empty())
            return activate(consoleActions()[static_cast<std::size_t>(actions[static_cast<std::size_t>(selected)])]);
    } else if (searching) {
        editInput(press.text, name == "backspace");
    } else if (name == "/") {
        searching = true;
    } else if (name == "q") {
        return tui::quit();
    }
    return {};
}

void consoleModel::editInput(std::string_view text, bool backspace) {
    if (!resultTitle.empty()) return;
    std::string* target = nullptr;
    std::size_t limit = 0;
    if (enteringFixture) {
        target = &fixtureRef;
        limit = fixtureRefLimit;
    } else if (searching) {
        target = &query;
        limit = queryLimit;
    } else {
        return;
    }
    if (backspace) {
        removeLastCharacter(*target);
    } else {
        const std::string cleaned = cleanInput(text, enteringFixture);
        // An insertion that would pass the limit is refused whole.
        if (target->size() + cleaned.size() <= limit) *target += cleaned;
    }
    if (target == &query) filter();
}

void consoleModel::filter() {
    actions.clear();
    const auto wanted = words(lowered(query));
    const auto entries = consoleActions();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string text = searchText(entries[i]);
        const bool matches = std::all_of(wanted.begin(), wanted.end(),
                                         [&](const std::string& word) { return text.find(word) != std::string::npos; });
        if (matches) actions.push_back(static_cast<int>(i));
    }
    selected = 0;
}

void consoleModel::move(int delta) {
    if (actions.empty()) return;
    const int n = static_cast<int>(actions.size());
    selected = ((n + selected + delta) % n + n) % n;
}

tui::command consoleModel::activate(const consoleAction& entry) {
    if (entry.opensLive || entry.findsFixtures) {
        if (!openLive_) return {};
        auto opened = openLive_(*this, entry.opensLive ? liveEntry::liveOdds : liveEntry::findFixtures);
        live = std::move(opened.pane);
        return afterLive(std::move(opened.first));
    }
    if (entry.asksFixture) {
        enteringFixture = true;
        fixtureRef.clear();
        return {};
    }
    std::vector<std::string> arguments(entry.args.begin(), entry.args.end());
    if (entry.title == "Connect API key") return login(std::move(arguments));
    return run(std::string(entry.title), std::move(arguments));
}

}  // namespace brevanta::console
