// The comparison stage's behaviour: the reference the user pastes or types, its keys in
// input and in result mode, the read of both bookmakers' sides, and the stage's hints.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.hpp"
#include "live/browser/live_browser.hpp"
#include "tui/command.hpp"
#include "tui/message.hpp"

namespace brevanta::live {

// A longer reference is no fixture reference; a paste that would pass it is dropped whole.
inline constexpr std::size_t compareRefLimit = 700;
// From this many columns the two sides stand side by side; below, one tab at a time.
inline constexpr int comparePanesFrom = 96;

inline constexpr std::string_view comparingMessage = "Verifying both fixtures and reading current odds…";
inline constexpr std::string_view unacceptableReferenceMessage = "Paste a different bookmaker's full fixture reference.";

// Appends terminal-safe text to the reference, or with `remove` takes its last character
// away; nothing while a read runs or a comparison is shown.
void editComparison(liveBrowser& b, std::string_view text, bool remove);
// Whether the reference may be read: a full reference, one word, not the watched fixture's.
bool acceptableReference(const liveBrowser& b);
// The stage's keys other than "esc".
tui::command compareOddsKey(console::consoleModel& console, liveBrowser& b, const tui::keyPress& press);
// Reads both sides afresh; the result, or the error as notice, arrives through apply.
tui::command fetchComparison(console::consoleModel& console, liveBrowser& b);
// The footer's and the shortcuts screen's keys of the stage.
console::keyHints compareKeys(const console::consoleModel& console, const liveBrowser& b, std::string_view arrows);

}  // namespace brevanta::live
