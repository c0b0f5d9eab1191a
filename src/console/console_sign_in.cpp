/*
 * Holds the console's sign-in state and draws the card that stands in for the console while it has
 * no workspace. A check runs from startCheck through the checkWorkspace task to accept, which
 * takes the workspace or returns the notice to pass to lock. A browser sign-in runs as a child
 * process, and its success leads to another check, not straight to a workspace. Both paths share
 * checking_ and loginRunning_, which silence keys and choose the card's text, so each start needs
 * its end: accept for a check, loginEnded or endLogin for a child.
 */
#include "console/console_sign_in.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>

#include "cli/api/problem.hpp"
#include "cli/auth/credentials.hpp"
#include "console/console.hpp"
#include "platform/process.hpp"
#include "support/text.hpp"

namespace brevanta::console {
namespace {

using namespace std::chrono_literals;

// A timer far in the future is armed for at most a day and armed again when it fires,
// which keeps the steady clock's arithmetic in range for any expiry.
constexpr auto longestExpiryWait = std::chrono::steady_clock::duration(24h);

}  // namespace

tui::command checkWorkspace(const cli::app& a, support::contextRef ctx) {
    return tui::task([a, taskCtx = std::move(ctx)]() -> tui::message {
        auto verified = cli::verifyWorkspace(a, taskCtx);
        if (!verified) return workspaceResult{nullptr, verified.error()};
        return workspaceResult{*verified, std::nullopt};
    });
}

consoleSignIn::consoleSignIn(std::optional<std::string> program) : program_(std::move(program)) {}

void consoleSignIn::startCheck() {
    checking_ = true;
    // A notice left from an earlier attempt would otherwise stand below the "Verifying workspace…"
    // line.
    loginNotice_.clear();
}

// workspace_ is replaced on success alone. After a failed check the old record stays in place
// until lock drops it, so the caller has to act on a returned notice.
std::optional<std::string> consoleSignIn::accept(std::shared_ptr<const cli::verifiedWorkspace> verified,
                                                 const std::optional<support::error>& err, support::timestamp now) {
    checking_ = false;
    // Nobody signed in yet: the plain card, without a notice.
    if (err && err->contains(cli::notSignedIn())) return std::string();
    if (err) return cli::liveProblem(err);
    if (verified && cli::active(verified, now)) {
        workspace_ = std::move(verified);
        return std::nullopt;
    }
    // Reached with an inactive workspace, and also when neither a workspace nor an error arrived.
    return std::string(expiredNotice);
}

bool consoleSignIn::expired(support::timestamp now) const { return workspace_ && !cli::active(workspace_, now); }

void consoleSignIn::lock(std::string notice) {
    workspace_ = nullptr;
    loginNotice_ = std::move(notice);
}

tui::command consoleSignIn::watchWorkspaceExpiry(support::timestamp now) const {
    if (!workspace_ || !workspace_->expiresAt) return {};
    // An expiry already in the past becomes a zero wait, so the timer fires at once instead of
    // getting a negative duration.
    const auto left = std::max(*workspace_->expiresAt - now, support::timestamp::duration::zero());
    // With 30 hours left the first timer waits 24 hours; expiryFired then calls back here, and the
    // second one waits the remaining 6.
    const auto wait = std::min(std::chrono::duration_cast<std::chrono::steady_clock::duration>(left), longestExpiryWait);
    // The timer shares ownership of the record. While it is pending no new workspace can get the
    // same address, which makes the pointer comparison in expiryFired reliable.
    return tui::timer(wait, [record = workspace_] { return tui::message(workspaceExpiry{record}); });
}

tui::command consoleSignIn::expiryFired(const std::shared_ptr<const cli::verifiedWorkspace>& record,
                                        support::timestamp now) const {
    if (workspace_ && record == workspace_) return watchWorkspaceExpiry(now);
    return {};
}

consoleRequest consoleSignIn::key(std::string_view name) {
    if (name == "q" || name == "esc" || name == "ctrl+c") return consoleRequest::quit();
    // Quitting is handled above this line, so it works during a check or a sign-in; other keys are
    // dropped then, which prevents a second check or child from being requested.
    if (checking_ || loginRunning_) return {};
    if (name == "r") return consoleRequest::check();
    if (name == "enter") return consoleRequest::login({"auth", "browser"});
    return {};
}

tui::command consoleSignIn::login(std::vector<std::string> arguments) {
    // Without a program loginRunning_ stays false, so the card keeps taking keys after showing the
    // notice.
    if (!program_) {
        loginNotice_ = "Open a shell and run brevanta auth browser.";
        return {};
    }
    loginRunning_ = true;
    // The runtime binds the child to the console's context: it is stopped when that ends.
    return tui::exec(platform::childSpec{*program_, std::move(arguments)},
                     [](const support::result<int>& outcome) -> tui::message {
                         // An outcome without a value carries its own error. A child that ran but
                         // exited with, say, code 2 has none, so one is made here, and loginEnded
                         // sees both as failures.
                         if (!outcome) return consoleLoginResult{outcome.error()};
                         if (*outcome != 0) {
                             return consoleLoginResult{support::newError(fmt::format("sign-in exited with code {}", *outcome))};
                         }
                         return consoleLoginResult{std::nullopt};
                     });
}

// The flag is cleared first on either outcome, so the card takes keys again. An exit code of 0
// proves no workspace by itself, hence the new check.
consoleRequest consoleSignIn::loginEnded(const std::optional<support::error>& err) {
    loginRunning_ = false;
    if (!err) return consoleRequest::check();
    loginNotice_ = "Sign-in did not complete. Press Enter to try again.";
    return {};
}

keyHints consoleSignIn::keys() const {
    if (checking_ || loginRunning_) return {{}, {"q", "Quit"}, {}};
    return {{"Enter", "Sign in"}, {"q", "Quit"}, {{"r", "Recheck"}}};
}

std::vector<std::string> consoleSignIn::renderSignIn(const screenStyle& s, int w, int rows) const {
    const int inner = w < 36 ? 1 : 3;
    // At w = 80 the card is 66 cells with 7 on each side and 60 for text; at w = 35 it is 31 with
    // 2 on each side and 29 for text. The right side takes what is left over, so an odd remainder
    // still adds up to w.
    const int card = std::max(std::min(w - 4, 66), 0);
    const int left = (w - card) / 2;
    const int right = w - left - card;
    const int textWidth = std::max(card - 2 * inner, 1);
    const std::string margin = std::string(static_cast<std::size_t>(inner), ' ');

    auto cardLine = [&](std::string_view text, rgb fg, rgb bg, bool bold) {
        return paint(s, "", left, palette::ink, palette::canvas, false) +
               paint(s, margin + std::string(text), card, fg, bg, bold) +
               paint(s, "", right, palette::ink, palette::canvas, false);
    };
    std::vector<std::string> lines;
    auto cardBlock = [&](std::string_view text, rgb fg, rgb bg, bool bold) {
        for (const auto& piece : support::wordWrap(text, textWidth)) lines.push_back(cardLine(piece, fg, bg, bold));
    };
    const std::string blank = cardLine("", palette::ink, palette::panel, false);

    std::string title = checking_ ? "Checking workspace" : "Sign in to Brevanta";
    // Cut to one line before cardBlock would wrap it, so the title takes a single row on a narrow
    // card.
    if (support::displayWidth(title) > textWidth) title = support::truncateEnd(title, textWidth);
    const bool roomy = rows >= 9;
    if (roomy && !checking_) {
        lines.push_back(blank);
        cardBlock(title, palette::ink, palette::panel, true);
        cardBlock("Connect your workspace to open the console.", palette::muted, palette::panel, false);
        lines.push_back(blank);
    } else {
        cardBlock(title, palette::ink, palette::panel, true);
    }
    std::string_view status;
    if (checking_) {
        status = "Verifying workspace…";
    } else if (loginRunning_) {
        status = "Waiting for browser sign-in…";
    } else if (rows < 5) {
        status = "Enter to sign in";
    } else {
        status = "[ Enter ]  Continue in browser";
    }
    cardBlock(status, palette::signal, palette::signalShade, true);
    if (!loginNotice_.empty()) cardBlock(support::terminalText(loginNotice_), palette::muted, palette::panel, false);
    if (roomy) lines.push_back(blank);

    // Centres the card: six lines in 20 rows get 7 empty rows above, and fill pads below. A card
    // taller than the screen starts at the top.
    const int above = std::max((rows - static_cast<int>(lines.size())) / 2, 0);
    std::vector<std::string> body(static_cast<std::size_t>(above), paint(s, "", w, palette::ink, palette::canvas, false));
    for (auto& line : lines) body.push_back(std::move(line));
    return fill(s, std::move(body), w, rows, palette::canvas);
}

}  // namespace brevanta::console
