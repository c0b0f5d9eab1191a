// The keys of an open live browser and the hints the footer and the shortcuts screen
// show for its current state.
#pragma once

#include <string_view>

#include "console/console.hpp"
#include "live/browser/live_browser.hpp"
#include "tui/command.hpp"
#include "tui/message.hpp"

namespace brevanta::live {

// Every key the console does not take itself. Closing the browser sets its `closed`.
tui::command liveKey(console::consoleModel& console, liveBrowser& b, const tui::keyPress& press);
// `arrows` labels both selecting and scrolling.
console::keyHints liveKeys(const console::consoleModel& console, const liveBrowser& b, std::string_view arrows);

}  // namespace brevanta::live
