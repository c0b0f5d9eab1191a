// The seam where the live browser plugs into the console. The browser lives in a library
// above the console; while it is open the console routes keys, pastes, its tasks'
// messages and ticks, and drawing to it, as it does to its own parts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_chrome.hpp"
#include "console/console_part.hpp"
#include "tui/command.hpp"
#include "tui/message.hpp"

namespace brevanta::console {

class consoleModel;

// What the console needs of an open live browser.
class livePane {
public:
    virtual ~livePane() = default;
    // The header title: "Find fixtures" or "Live odds".
    virtual std::string title() const = 0;
    // The browser's part of canShowKeys.
    virtual bool keysScreenAllowed() const = 0;
    // The footer's and the shortcuts screen's keys; `arrows` is the arrow keys' label.
    virtual keyHints keys(const consoleModel& console, std::string_view arrows) const = 0;
    // Exactly `rows` lines of exactly `width` cells.
    virtual std::vector<std::string> render(const consoleModel& console, int width, int rows) const = 0;
    // A key press the console did not take itself.
    virtual tui::command key(consoleModel& console, const tui::keyPress& press) = 0;
    virtual tui::command paste(consoleModel& console, std::string_view text) = 0;
    // A message of a live browser's task or tick: the follow-up command when the message
    // is one of the browser kinds (none when it belongs to another, closed browser);
    // nullopt when it is not a browser message at all.
    virtual std::optional<tui::command> receive(consoleModel& console, const tui::message& msg) = 0;
    // Cancels the browser's task.
    virtual void stop() = 0;
    // True once the browser closed itself; the console then drops it.
    virtual bool closed() const = 0;
};

// A newly opened browser and the work it starts with.
struct liveStart {
    std::unique_ptr<livePane> pane;
    tui::command first;
};
using liveOpener = std::function<liveStart(consoleModel& console, liveEntry entry)>;

}  // namespace brevanta::console
