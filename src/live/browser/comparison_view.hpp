// The comparison stage's screen: the reference input, and the two bookmakers' sides of a
// comparison, side by side on wide terminals and as tabs on narrow ones.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "console/console_chrome.hpp"
#include "live/browser/live_browser.hpp"
#include "live/browser/odds_lines_cells.hpp"

namespace brevanta::live {

// One bookmaker's side of a comparison, laid out for its pane's width.
struct comparePane {
    std::string book;
    std::string fixture;
    std::string status;
    std::vector<oddsLine> lines;
};

struct paneWidths {
    int left = 0;
    int right = 0;
    friend bool operator==(const paneWidths&, const paneWidths&) = default;
};

// Side by side, one column goes to the separator; as tabs, each side has the whole width.
paneWidths comparisonWidths(int width);
// Both sides of the loaded comparison at the screen width `width`; empty panes without one.
std::pair<comparePane, comparePane> comparisonPanes(const console::consoleModel& console, const liveBrowser& b, int width);
// The number of odds lines the scroll keys move through at the console's width.
int comparisonLength(const console::consoleModel& console, const liveBrowser& b);
// Exactly `height` lines of exactly `width` cells.
std::vector<std::string> renderComparedOdds(const console::consoleModel& console, const liveBrowser& b, int width, int height);
// One bookmaker's tab, `width` cells wide.
std::string compareTab(const console::screenStyle& s, std::string_view name, int width, bool selected);
// A pane's headings and `window` odds lines from line `first` on, each `width` cells wide.
std::vector<std::string> renderComparePane(const console::screenStyle& s, int width, int window, int first, bool showBook,
                                           std::string_view book, std::string_view fixture, std::string_view status,
                                           std::span<const oddsLine> lines);

}  // namespace brevanta::live
