// Paints a window of odds lines in the console's colours, rows striped by their place
// in the list they come in.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "console/console_chrome.hpp"
#include "live/browser/odds_lines_cells.hpp"

namespace brevanta::live {

// Exactly `height` lines of `width` cells, from line `first` on, the window kept within
// the list (a first line past the end shows the last `height` lines).
std::vector<std::string> renderOddsLines(const console::screenStyle& style, std::span<const oddsLine> lines, int width,
                                         int height, int first);

}  // namespace brevanta::live
