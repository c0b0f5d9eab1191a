// The command rail of the home screen: its fixed entries, the search that narrows it and
// the fixture reference form, with their keys and their drawing.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_chrome.hpp"
#include "console/console_part.hpp"
#include "tui/message.hpp"

namespace brevanta::console {

// One entry of the command rail.
struct consoleAction {
    std::string_view title;
    std::string_view summary;
    std::string_view cost;
    std::vector<std::string_view> args;
    bool asksFixture = false;
    bool opensLive = false;
    bool findsFixtures = false;
};

// The ten fixed entries of the rail, in rail order.
std::span<const consoleAction> consoleActions();

inline constexpr std::size_t queryLimit = 80;
inline constexpr std::size_t fixtureRefLimit = 700;

class consoleRail {
public:
    // Every entry listed, the first selected.
    consoleRail();

    // Indices into consoleActions of the entries that match the search, in rail order.
    const std::vector<int>& actions() const noexcept { return actions_; }
    // Position in actions of the highlighted entry.
    int selected() const noexcept { return selected_; }
    bool searching() const noexcept { return searching_; }
    const std::string& query() const noexcept { return query_; }
    bool enteringFixture() const noexcept { return enteringFixture_; }
    const std::string& fixtureRef() const noexcept { return fixtureRef_; }

    // Keys of the home screen, the search field and the fixture form.
    consoleRequest key(const tui::keyPress& press);
    // Typed or pasted text for the form or the search field; nothing elsewhere.
    void editInput(std::string_view text, bool backspace);
    void filter();
    // Moves the selection, wrapping at both ends.
    void move(int delta);
    // Highlights the entry at `position` in actions; a position outside it changes nothing.
    void select(int position);
    // Back to a fresh rail: every entry, the first selected, no search and no form.
    void reset();

    // Each body is exactly `rows` lines of exactly `width` cells.
    std::vector<std::string> renderHome(const screenStyle& s, int width, int rows) const;
    std::vector<std::string> renderFixtureInput(const screenStyle& s, int width, int rows) const;
    // The home screen's keys, or the search field's or the form's.
    keyHints keys(std::string_view arrows) const;

private:
    consoleRequest activate(const consoleAction& entry);
    // The highlighted entry; null when nothing matches.
    const consoleAction* current() const;
    // `consoleWidth` is the terminal's: below the detail pane's width the rail shows the cost.
    std::vector<std::string> commandRail(const screenStyle& s, int width, int rows, int consoleWidth) const;
    std::vector<std::string> actionDetails(const screenStyle& s, int width, int rows) const;

    std::vector<int> actions_;
    int selected_ = 0;
    bool searching_ = false;
    std::string query_;
    bool enteringFixture_ = false;
    std::string fixtureRef_;
};

}  // namespace brevanta::console
