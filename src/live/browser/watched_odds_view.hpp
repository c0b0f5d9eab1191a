// The odds stage's screen: the watched match, what the watch is doing and how many
// quotes it shows, why prices may be missing, what to press next, and a scrollable
// window of the odds lines with its position.
#pragma once

#include <string>
#include <vector>

#include "console/console.hpp"
#include "live/browser/live_browser.hpp"

namespace brevanta::live {

// Exactly `height` lines of exactly `width` cells.
std::vector<std::string> renderWatchedOdds(const console::consoleModel& console, const liveBrowser& b, int width, int height);

}  // namespace brevanta::live
