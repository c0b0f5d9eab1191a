// What each stage of the live browser offers and reads: the reads it starts as tasks
// (directory, pages of matches, coverage at other bookmakers), the filter input, and the
// values the keys and screens derive from the browser (its rows, trail and tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "console/console.hpp"
#include "live/browser/live_browser.hpp"
#include "live/reads/live_choice.hpp"
#include "tui/command.hpp"

namespace brevanta::live {

inline constexpr std::size_t coverageBookLimit = 32;

// (Re)loads the directory.
tui::command fetchLiveDirectory(console::consoleModel& console, liveBrowser& b);
// The first page of the chosen bookmaker's and sport's matches, or the next one.
tui::command fetchMatches(console::consoleModel& console, liveBrowser& b, bool nextPage);
// The coverage check of the sport at the other bookmakers; none (and a notice) when the
// number of bookmakers is outside what one check takes.
tui::command compareBooks(console::consoleModel& console, liveBrowser& b);
// Typed or pasted text for the filter while it is active, or for the comparison's reference.
void input(liveBrowser& b, std::string_view text, bool backspace);

// The bookmaker / sport breadcrumb of the current stage.
std::string trail(const liveBrowser& b);
// The chosen bookmaker lists this sport's fixtures but gives no odds for it.
bool fixturesOnly(const liveBrowser& b, std::string_view sportID);
// How many offered bookmakers have the sport.
std::int64_t sportBookCount(const liveBrowser& b, std::string_view sportID);
bool coverageHasMatches(const liveBrowser& b, std::string_view bookID);
// The bookmakers a coverage check asks, in directory order.
std::vector<std::string> coverageBooks(const liveBrowser& b);

// The current stage's rows after the filter. An unfiltered match list is turned into
// rows only where one is asked for, so that a frame over thousands of loaded matches
// costs what it shows. Valid while the browser is unchanged.
class liveOptions {
public:
    explicit liveOptions(const liveBrowser& b);
    std::size_t size() const noexcept { return matches_ ? matches_->size() : rows_.size(); }
    bool empty() const noexcept { return size() == 0; }
    liveChoice operator[](std::size_t i) const;

private:
    const std::vector<cli::fixtureRow>* matches_ = nullptr;
    std::vector<liveChoice> rows_;
};

// Every row of the current stage after the filter.
std::vector<liveChoice> options(const liveBrowser& b);
// The row of one loaded match; `position` is its place in the list.
liveChoice matchChoice(const cli::fixtureRow& row, std::size_t position);

// The command "Find fixtures" ends in for a sport: the result pane's title and the
// listing's arguments, a page no longer than the grants allow and at most 12 rows.
struct fixtureListing {
    std::string title;
    std::vector<std::string> args;
};
fixtureListing listFixtures(const liveBrowser& b, const liveChoice& sport);

// "1 match", "3 matches".
std::string itemCount(std::int64_t n, std::string_view singular, std::string_view plural);

}  // namespace brevanta::live
