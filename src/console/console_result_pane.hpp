// The result pane: the title and captured output of the command the console runs in
// place, "Running" while it runs, then its text wrapped and scrolled by keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_chrome.hpp"
#include "console/console_part.hpp"
#include "support/context.hpp"

namespace brevanta::console {

// Captured output as the result pane keeps it: control characters other than line
// breaks would move the cursor or throw the cell-exact layout off, so they become spaces.
std::string paneText(std::string_view text);

class resultPane {
public:
    // Non-empty exactly while the pane (or its "Running" state) is shown.
    const std::string& resultTitle() const noexcept { return resultTitle_; }
    const std::string& result() const noexcept { return result_; }
    // The first visible line.
    int scroll() const noexcept { return scroll_; }
    bool shown() const noexcept { return !resultTitle_.empty(); }
    // Whether a command runs: until its result arrives, even once cancelled.
    bool running() const noexcept { return cancel_.has_value(); }

    // Shows "Running" for the command that `command` cancels.
    void start(std::string title, support::cancelScope command);
    // The finished command's text, shown from the top; the command's scope ends.
    void finish(std::string_view body);
    // Cancels the running command; the pane shows "Running" until its result arrives.
    void cancelRunning();
    // Keys of the finished pane. `width` is the terminal's, `capacity` the number of
    // lines shown at once.
    consoleRequest key(std::string_view name, int width, int capacity);
    // Closes the pane, ending a running command.
    void reset();

    // `result` hard-wrapped for a terminal `width` cells wide. Kept until the result or
    // the width changes, so that frames and keys over a long result don't wrap it again.
    const std::vector<std::string>& resultLines(int width) const;
    // Exactly `rows` lines of exactly `width` cells; `busy` shows "Running".
    std::vector<std::string> renderResult(const screenStyle& s, int width, int rows, int capacity, bool busy) const;
    keyHints keys(std::string_view arrows) const;

private:
    void setResult(std::string text);

    std::string resultTitle_;
    std::string result_;
    int scroll_ = 0;
    std::optional<support::cancelScope> cancel_;

    mutable int wrappedWidth_ = -1;
    mutable std::vector<std::string> wrapped_;
};

}  // namespace brevanta::console
