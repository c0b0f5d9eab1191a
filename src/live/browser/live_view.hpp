// The body of the console while a live browser is open: for each list stage a heading
// with the bookmaker / sport trail, the subtitle with the credit cost, the filter field,
// the notice, a column header and a windowed, striped list with its position line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/api/records.hpp"
#include "console/console.hpp"
#include "console/console_chrome.hpp"
#include "live/browser/live_browser.hpp"

namespace brevanta::live {

// Exactly `rows` lines of exactly `width` cells.
std::vector<std::string> renderLive(const console::consoleModel& console, const liveBrowser& b, int width, int rows);
// The title under the trail, with a blank line above when there is room.
std::vector<std::string> liveHeading(const console::screenStyle& s, std::string_view title, std::string_view trail, int width,
                                     int rows);
// One row of a list, unpainted: the name and, where the stage and width allow, the
// detail in a second column that starts at the same cell on every row.
std::string pickerRow(const console::screenStyle& s, std::string_view name, std::string_view detail, int width, bool selected,
                      liveStage stage);
// The sentence for a coverage gap.
std::string coverageMessage(const cli::missingEntry& entry);

}  // namespace brevanta::live
