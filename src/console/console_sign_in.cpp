// Sign-in and the workspace watch: verifying the workspace, locking the console back
// to its sign-in card, the expiry timer of a browser sign-in, and the sign-in child.
#include <fmt/format.h>
#include <algorithm>
#include <chrono>

#include "cli/api/problem.hpp"
#include "cli/auth/credentials.hpp"
#include "console/console.hpp"
#include "platform/process.hpp"

namespace brevanta::console {
namespace {

using namespace std::chrono_literals;

// A timer far in the future is armed for at most a day and armed again when it fires,
// which keeps the steady clock's arithmetic in range for any expiry.
constexpr auto longestExpiryWait = std::chrono::steady_clock::duration(24h);

}  // namespace

tui::command consoleModel::checkWorkspace() {
    // A copy of the app, so that the task owns what it reads even after the console ends.
    return tui::task([a = app, taskCtx = tasks_.ctx()]() -> tui::message {
        auto verified = cli::verifyWorkspace(a, taskCtx);
        if (!verified) return workspaceResult{nullptr, verified.error()};
        return workspaceResult{*verified, std::nullopt};
    });
}

tui::command consoleModel::acceptWorkspace(std::shared_ptr<const cli::verifiedWorkspace> verified,
                                           const std::optional<support::error>& err) {
    checking = false;
    if (err && err->contains(cli::notSignedIn())) {
        lockWorkspace("");
        return {};
    }
    if (err) {
        lockWorkspace(cli::liveProblem(err));
        return {};
    }
    if (verified && cli::active(verified, app.now())) {
        workspace = std::move(verified);
        return watchWorkspaceExpiry();
    }
    lockWorkspace(std::string(expiredNotice));
    return {};
}

void consoleModel::lockWorkspace(std::string notice) {
    closeLive();
    if (cancel) {
        cancel();
        cancel = nullptr;
    }
    workspace = nullptr;
    loginNotice = std::move(notice);
    resultTitle.clear();
    result.clear();
    scroll = 0;
    enteringFixture = false;
    fixtureRef.clear();
    searching = false;
    query.clear();
    showKeys = false;
    filter();
}

tui::command consoleModel::watchWorkspaceExpiry() const {
    if (!workspace || !workspace->expiresAt) return {};
    const auto left = std::max(*workspace->expiresAt - app.now(), support::timestamp::duration::zero());
    const auto wait = std::min(std::chrono::duration_cast<std::chrono::steady_clock::duration>(left), longestExpiryWait);
    return tui::timer(wait, [record = workspace] { return tui::message(workspaceExpiry{record}); });
}

tui::command consoleModel::signInKey(std::string_view name) {
    if (name == "q" || name == "esc" || name == "ctrl+c") return tui::quit();
    if (checking || loginRunning) return {};
    if (name == "r") {
        checking = true;
        loginNotice.clear();
        return checkWorkspace();
    }
    if (name == "enter") return login({"auth", "browser"});
    return {};
}

tui::command consoleModel::login(std::vector<std::string> arguments) {
    lockWorkspace("");
    auto program = platform::executablePath();
    if (!program) {
        loginNotice = "Open a shell and run brevanta auth browser.";
        return {};
    }
    loginRunning = true;
    for (auto& argument : commonArgs()) arguments.push_back(std::move(argument));
    // The runtime binds the child to the console's context: it is stopped when that ends.
    return tui::exec(platform::childSpec{std::move(*program), std::move(arguments)},
                     [](const support::result<int>& outcome) -> tui::message {
                         if (!outcome) return consoleLoginResult{outcome.error()};
                         if (*outcome != 0) {
                             return consoleLoginResult{support::newError(fmt::format("sign-in exited with code {}", *outcome))};
                         }
                         return consoleLoginResult{std::nullopt};
                     });
}

}  // namespace brevanta::console
