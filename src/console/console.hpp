// The full-screen interactive console: its model, the messages its tasks send back,
// and the entry that decides between the console and the welcome screen. The model
// runs on the terminal UI runtime; only the runtime's loop calls Init, Update and View.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app/app.hpp"
#include "cli/auth/workspace.hpp"
#include "console/console_chrome.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "tui/command.hpp"
#include "tui/message.hpp"
#include "tui/model.hpp"

namespace brevanta::console {

class consoleModel;

// One entry of the command rail.
struct consoleAction {
    std::string_view title;
    std::string_view summary;
    std::string_view cost;
    std::vector<std::string_view> args;
    bool asksFixture = false;
    bool opensLive = false;
    bool findsFixtures = false;
};

// The ten fixed entries of the rail, in rail order.
std::span<const consoleAction> consoleActions();

// Messages of the console's own tasks.
struct workspaceResult {
    std::shared_ptr<const cli::verifiedWorkspace> workspace;
    std::optional<support::error> err;
};
struct workspaceExpiry {
    std::shared_ptr<const cli::verifiedWorkspace> workspace;
};
struct consoleLoginResult {
    std::optional<support::error> err;
};
struct consoleResult {
    std::shared_ptr<const cli::verifiedWorkspace> workspace;
    std::string body;
};

// What the console needs of an open live browser. The browser lives in a library
// above the console and plugs in here; the console routes keys, pastes, its tasks'
// messages and drawing to it while it is open.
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

enum class liveEntry { liveOdds, findFixtures };

// A newly opened browser and the work it starts with.
struct liveStart {
    std::unique_ptr<livePane> pane;
    tui::command first;
};
using liveOpener = std::function<liveStart(consoleModel& console, liveEntry entry)>;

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

    // Sign-in and the workspace watch.
    tui::command checkWorkspace();
    tui::command acceptWorkspace(std::shared_ptr<const cli::verifiedWorkspace> verified,
                                 const std::optional<support::error>& err);
    void lockWorkspace(std::string notice);
    tui::command watchWorkspaceExpiry() const;
    tui::command signInKey(std::string_view name);
    tui::command login(std::vector<std::string> arguments);

    // The command runner and the result pane.
    std::vector<std::string> commonArgs() const;
    tui::command run(std::string title, std::vector<std::string> arguments);
    // `result` wrapped for the pane. Kept until `result` or the width changes, so that
    // frames and keys over a long result don't wrap it again.
    const std::vector<std::string>& resultLines() const;
    int resultHeight() const;
    int resultCapacity() const;
    tui::command resultKey(std::string_view name);

    // The rail and the home keys.
    tui::command key(const tui::keyPress& press);
    void editInput(std::string_view text, bool backspace);
    void filter();
    void move(int delta);
    tui::command activate(const consoleAction& entry);

    // Drawing: each body returns exactly `rows` lines of exactly `width` cells.
    std::string header(int width) const;
    std::string footer(int width) const;
    keyHints screenKeys() const;
    std::vector<std::string> renderKeys(int width, int rows) const;
    std::vector<std::string> renderSignIn(int width, int rows) const;
    std::vector<std::string> renderHome(int width, int rows) const;
    std::vector<std::string> commandRail(int width, int rows) const;
    std::vector<std::string> actionDetails(int width, int rows) const;
    std::vector<std::string> renderFixtureInput(int width, int rows) const;
    std::vector<std::string> renderResult(int width, int rows) const;

    // Stops and drops the live browser, if one is open.
    void closeLive();
    // Cancels every task the console started; for the end of the console.
    void cancelTasks() const;

    std::unique_ptr<livePane> live;
    cli::app& app;
    support::contextRef ctx;
    int width;
    int height = 24;
    std::vector<int> actions;
    int selected = 0;
    bool showKeys = false;
    bool searching = false;
    std::string query;
    bool enteringFixture = false;
    std::string fixtureRef;
    std::string resultTitle;
    std::string result;
    int scroll = 0;
    std::function<void()> cancel;
    bool loginRunning = false;
    bool checking = false;
    std::string loginNotice;
    std::shared_ptr<const cli::verifiedWorkspace> workspace;

private:
    tui::command afterLive(tui::command cmd);
    tui::command routeKey(const tui::keyPress& press);

    struct wrappedResult {
        std::string source;
        int width = -1;
        std::vector<std::string> lines;
    };
    mutable wrappedResult wrapped_;

    liveOpener openLive_;
    // Every task derives from this, so that the end of the console ends them all.
    support::cancelScope tasks_;
};

// The name every key handler compares: the typed text, unless it is empty or a single
// space, else the keystroke's name.
std::string keyName(const tui::keyPress& press);

// What a finished command shows: its output, then its error text after a blank line,
// both trimmed; a failure that wrote nothing shows its exit code.
std::string resultBody(std::string_view output, std::string_view errors, int code);

// Captured output as the result pane keeps it: control characters other than line
// breaks would move the cursor or throw the cell-exact layout off, so they become spaces.
std::string paneText(std::string_view text);

inline constexpr std::string_view expiredNotice = "Your browser session expired. Sign in to continue.";
inline constexpr std::size_t queryLimit = 80;
inline constexpr std::size_t fixtureRefLimit = 700;

// Builds the model for this app and context, with every rail entry listed.
std::unique_ptr<consoleModel> newConsole(cli::app& a, const support::contextRef& ctx, liveOpener opener = {});

// Runs the console until it is quit, or shows the welcome screen when the terminal
// cannot show it. `opener` opens the live browser; without one, "Live odds" and "Find
// fixtures" leave the home screen as it is.
support::status openConsole(cli::app& a, const support::contextRef& ctx, liveOpener opener = {});

}  // namespace brevanta::console
