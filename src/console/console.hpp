// The full-screen interactive console and the entry that decides between the console and
// the welcome screen. The model runs on the terminal UI runtime (only the runtime's loop
// calls Init, Update and View) and is made of parts, each with its own state, update and
// render: the sign-in, the command rail, the result pane and, while open, the live
// browser. The model routes messages to them and turns what they ask into commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/app/app.hpp"
#include "console/console_chrome.hpp"
#include "console/console_live_pane.hpp"
#include "console/console_part.hpp"
#include "console/console_rail.hpp"
#include "console/console_result_pane.hpp"
#include "console/console_runner.hpp"
#include "console/console_sign_in.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "tui/command.hpp"
#include "tui/message.hpp"
#include "tui/model.hpp"

namespace brevanta::console {

class consoleModel final : public tui::model {
public:
    consoleModel(cli::app& a, support::contextRef c, liveOpener opener = {});
    ~consoleModel() override;
    consoleModel(const consoleModel&) = delete;
    consoleModel& operator=(const consoleModel&) = delete;

    tui::command Init() override;
    tui::command Update(const tui::message& msg) override;
    std::string View() const override;

    // Whether "?" opens the shortcuts screen now.
    bool canShowKeys() const;
    screenStyle style() const noexcept { return {app.color, app.ascii, app.colors}; }

    // Runs a command of this program in the result pane; the live browser ends here too.
    tui::command run(std::string title, std::vector<std::string> arguments);
    std::vector<std::string> commonArgs() const { return console::commonArgs(app); }
    // The pane's result wrapped at this terminal's width.
    const std::vector<std::string>& resultLines() const { return pane.resultLines(width); }
    // The rows between the header's and the footer's rules.
    int resultHeight() const;
    // The result lines shown at once.
    int resultCapacity() const;

    // The frame around every body.
    std::string header(int width) const;
    std::string footer(int width) const;
    keyHints screenKeys() const;
    std::vector<std::string> renderKeys(int width, int rows) const;

    // Stops and drops the live browser, if one is open.
    void closeLive();
    // Cancels every task the console started; for the end of the console.
    void cancelTasks() const;

    std::unique_ptr<livePane> live;
    cli::app& app;
    support::contextRef ctx;
    int width;
    int height = 24;
    bool showKeys = false;
    consoleSignIn signIn;
    consoleRail rail;
    resultPane pane;

private:
    tui::command perform(consoleRequest request);
    tui::command routeKey(const tui::keyPress& press);
    tui::command key(const tui::keyPress& press);
    tui::command startCheck();
    tui::command acceptWorkspace(std::shared_ptr<const cli::verifiedWorkspace> verified,
                                 const std::optional<support::error>& err);
    // Back to the sign-in card with `notice`: the browser closes, a running command ends,
    // the rail starts afresh.
    void lockWorkspace(std::string notice);
    tui::command login(std::vector<std::string> arguments);
    tui::command openLive(liveEntry entry);
    tui::command afterLive(tui::command cmd);

    liveOpener openLive_;
    // Every task derives from this, so that the end of the console ends them all.
    support::cancelScope tasks_;
};

// Builds the model for this app and context.
std::unique_ptr<consoleModel> newConsole(cli::app& a, const support::contextRef& ctx, liveOpener opener = {});

// Runs the console until it is quit, or shows the welcome screen when the terminal
// cannot show it. `opener` opens the live browser; without one, "Live odds" and "Find
// fixtures" leave the home screen as it is.
support::status openConsole(cli::app& a, const support::contextRef& ctx, liveOpener opener = {});

}  // namespace brevanta::console
