// Sign-in and the workspace watch: the workspace the console runs under, its
// verification, the expiry timer of a browser sign-in, the sign-in child process that
// owns the terminal while it runs, and the sign-in card.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app/app.hpp"
#include "cli/auth/workspace.hpp"
#include "console/console_chrome.hpp"
#include "console/console_part.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "tui/command.hpp"

namespace brevanta::console {

// Messages of the sign-in's tasks.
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

inline constexpr std::string_view expiredNotice = "Your browser session expired. Sign in to continue.";

// A task that verifies the workspace of `a` and yields workspaceResult. It holds a copy
// of the app, so that it owns what it reads even after the console ends.
tui::command checkWorkspace(const cli::app& a, support::contextRef ctx);

class consoleSignIn {
public:
    // `program` is this program's executable, which the sign-in child runs; without it
    // the card asks for a shell instead.
    explicit consoleSignIn(std::optional<std::string> program);

    bool loginRunning() const noexcept { return loginRunning_; }
    bool checking() const noexcept { return checking_; }
    const std::string& loginNotice() const noexcept { return loginNotice_; }
    // None exactly while the sign-in card is shown.
    const std::shared_ptr<const cli::verifiedWorkspace>& workspace() const noexcept { return workspace_; }

    // A verification starts: the card says so until its result arrives.
    void startCheck();
    // Applies a verification outcome: nothing once the workspace is the console's, else
    // the notice to lock the console with.
    std::optional<std::string> accept(std::shared_ptr<const cli::verifiedWorkspace> verified,
                                      const std::optional<support::error>& err, support::timestamp now);
    // Whether the console runs under a workspace that is no longer active.
    bool expired(support::timestamp now) const;
    // Forgets the workspace; the card shows `notice`.
    void lock(std::string notice);
    // The expiry timer of the current workspace; none for a workspace that never expires.
    tui::command watchWorkspaceExpiry(support::timestamp now) const;
    // A fired expiry timer: armed again while its record is still the current one (the
    // same record, not an equal one: a replaced workspace arms its own timer).
    tui::command expiryFired(const std::shared_ptr<const cli::verifiedWorkspace>& record, support::timestamp now) const;

    // Keys of the sign-in card.
    consoleRequest key(std::string_view name);
    // Runs this program with `arguments` as a child that owns the terminal.
    tui::command login(std::vector<std::string> arguments);
    // The child has ended: verify again after a success.
    consoleRequest loginEnded(const std::optional<support::error>& err);
    void endLogin() noexcept { loginRunning_ = false; }

    // Exactly `rows` lines of exactly `width` cells.
    std::vector<std::string> renderSignIn(const screenStyle& s, int width, int rows) const;
    keyHints keys() const;

private:
    std::optional<std::string> program_;
    bool loginRunning_ = false;
    bool checking_ = false;
    std::string loginNotice_;
    std::shared_ptr<const cli::verifiedWorkspace> workspace_;
};

}  // namespace brevanta::console
