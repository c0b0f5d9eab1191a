// The live browser as the console's live pane: what opens it from the rail, and how the
// console's keys, pastes, messages, ticks and drawing reach it.
#pragma once

#include "console/console.hpp"
#include "console/console_live_pane.hpp"
#include "live/browser/live_browser.hpp"
#include "live/browser/live_reads.hpp"

namespace brevanta::live {

// Opens a browser on the given reads: "Live odds" at the bookmakers, with the directory
// load and the one-second tick; "Find fixtures" at the published sports, with the
// directory load alone. When the last copy of the opener goes (the console's, at its
// end), it waits for the reads its browsers still run, all of them cancelled by then.
console::liveOpener browserOpener(liveReads reads);

// The console's open browser, if the live pane is one.
liveBrowser* openBrowser(console::consoleModel& console);

}  // namespace brevanta::live
