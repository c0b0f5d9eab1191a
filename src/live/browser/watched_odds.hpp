// The odds stage's watch: one fixture's odds as a snapshot, a confirmed timed refresh of
// REST reads, or the WebSocket stream ("auto": the stream, or a snapshot when the
// fixture has no verified stream), and the keys that switch, stop, leave and scroll it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "live/browser/live_browser.hpp"
#include "tui/command.hpp"

namespace brevanta::live {

namespace watch_mode {
inline constexpr std::string_view autoMode = "auto";
inline constexpr std::string_view snapshot = "snapshot";
inline constexpr std::string_view stream = "stream";
inline constexpr std::string_view refresh = "refresh";
}  // namespace watch_mode

// A timed refresh: this many reads, this far apart; the last read is not followed by a wait.
inline constexpr int refreshReads = 6;
inline constexpr std::chrono::seconds refreshInterval{15};

inline constexpr std::string_view updatesStopped = "Updates stopped.";
inline constexpr std::string_view checkInterrupted = " Check workspace usage for any interrupted request.";

// Starts watching the browser's fixture in `mode`, after stopping whatever ran; the
// task works on copies of the fixture and the grants. Any mode but "auto", "snapshot"
// and "stream" is a timed refresh.
tui::command startWatchedOdds(console::consoleModel& console, liveBrowser& b, std::string_view mode);
// A key of the odds stage ("esc" and "ctrl+c" are the browser's).
tui::command liveOddsKey(console::consoleModel& console, liveBrowser& b, std::string_view key);
// Moves the first shown odds line for "up", "down", "pgup" or "pgdown", kept inside
// `count` lines.
void scrollOdds(liveBrowser& b, std::string_view key, int count);

}  // namespace brevanta::live
