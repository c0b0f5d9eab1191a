// The keys of an open live browser and the hints the footer and the shortcuts screen
// show for its current state.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.hpp"
#include "live/browser/live_browser.hpp"
#include "support/time.hpp"
#include "tui/command.hpp"
#include "tui/message.hpp"

namespace brevanta::live {

// Every key the console does not take itself. Closing the browser sets its `closed`.
tui::command liveKey(console::consoleModel& console, liveBrowser& b, const tui::keyPress& press);
// `arrows` labels both selecting and scrolling.
console::keyHints liveKeys(const console::consoleModel& console, const liveBrowser& b, std::string_view arrows);
// The rows of the browser's odds that show a price at `now`: active, priced, fresh, not retained.
std::int64_t currentQuoteCount(const liveBrowser& b, support::timestamp now);

}  // namespace brevanta::live
