#include "console/console.hpp"

#include "cli/commands/welcome.hpp"
#include "platform/standard_streams.hpp"
#include "platform/terminal.hpp"
#include "platform/terminal_session.hpp"
#include "tui/program.hpp"

namespace brevanta::console {

std::string keyName(const tui::keyPress& press) {
    if (!press.text.empty() && press.text != " ") return press.text;
    return press.name;
}

consoleModel::consoleModel(cli::app& a, support::contextRef c, liveOpener opener)
    : app(a), ctx(std::move(c)), width(a.width), openLive_(std::move(opener)), tasks_(support::withCancel(ctx)) {}

consoleModel::~consoleModel() {
    closeLive();
    cancelTasks();
}

std::unique_ptr<consoleModel> newConsole(cli::app& a, const support::contextRef& ctx, liveOpener opener) {
    auto m = std::make_unique<consoleModel>(a, ctx, std::move(opener));
    m->filter();
    return m;
}

tui::command consoleModel::Init() {
    checking = true;
    loginNotice.clear();
    return checkWorkspace();
}

bool consoleModel::canShowKeys() const {
    if (!workspace || showKeys || cancel || loginRunning || enteringFixture) return false;
    if (live) return live->keysScreenAllowed();
    return !searching || !resultTitle.empty();
}

void consoleModel::closeLive() {
    if (!live) return;
    live->stop();
    live.reset();
}

void consoleModel::cancelTasks() const { tasks_.cancel(); }

tui::command consoleModel::afterLive(tui::command cmd) {
    if (live && live->closed()) closeLive();
    return cmd;
}

tui::command consoleModel::Update(const tui::message& msg) {
    // Before anything else, so that no message is handled under an expired sign-in.
    if (workspace && !cli::active(workspace, app.now())) lockWorkspace(std::string(expiredNotice));

    if (live) {
        if (auto followUp = live->receive(*this, msg)) return afterLive(*followUp);
    }
    if (const auto* r = msg.as<workspaceResult>()) return acceptWorkspace(r->workspace, r->err);
    if (const auto* r = msg.as<consoleLoginResult>()) {
        loginRunning = false;
        if (!r->err) {
            checking = true;
            loginNotice.clear();
            return checkWorkspace();
        }
        loginNotice = "Sign-in did not complete. Press Enter to try again.";
        return {};
    }
    if (const auto* p = msg.as<tui::paste>()) {
        if (!workspace || showKeys) return {};
        if (live) return afterLive(live->paste(*this, p->text));
        editInput(p->text, false);
        return {};
    }
    if (const auto* e = msg.as<workspaceExpiry>()) {
        // The same record, not an equal one: a replaced workspace arms its own timer.
        if (workspace && e->workspace == workspace) return watchWorkspaceExpiry();
        return {};
    }
    if (const auto* size = msg.as<tui::windowSize>()) {
        width = size->width;
        height = size->height;
        return {};
    }
    if (const auto* press = msg.as<tui::keyPress>()) return routeKey(*press);
    if (const auto* r = msg.as<consoleResult>()) {
        if (!workspace || r->workspace != workspace) return {};
        if (cancel) {
            cancel();
            cancel = nullptr;
        }
        loginRunning = false;
        scroll = 0;
        result = paneText(r->body);
        return {};
    }
    return {};
}

tui::command consoleModel::routeKey(const tui::keyPress& press) {
    const std::string name = keyName(press);
    if (!workspace) return signInKey(name);
    if (showKeys) {
        if (name == "?" || name == "esc") {
            showKeys = false;
        } else if (name == "ctrl+c") {
            return tui::quit();
        }
        return {};
    }
    if (name == "?" && canShowKeys()) {
        showKeys = true;
        return {};
    }
    if (live) return afterLive(live->key(*this, press));
    return key(press);
}

namespace {

// The console needs the process's own standard input as a console, and a terminal
// that can draw it.
std::optional<support::nativeHandle> consoleInput(const cli::app& a) {
    if (!a.terminal || !a.in) return std::nullopt;
    const auto handle = a.in->handle();
    const auto standard = platform::standardInput()->handle();
    if (!handle || !standard || *handle != *standard || !platform::isConsole(*handle)) return std::nullopt;
    if (a.getenv("TERM") == "dumb") return std::nullopt;
    return handle;
}

}  // namespace

support::status openConsole(cli::app& a, const support::contextRef& ctx, liveOpener opener) {
    const auto input = consoleInput(a);
    if (!input) {
        if (auto verified = cli::requireWorkspace(a, ctx); !verified) return verified;
        return cli::welcome(a);
    }
    auto m = newConsole(a, ctx, std::move(opener));
    const support::status ended = tui::run(*m, tui::settings{ctx, *input, a.out});
    // The terminal is restored by now; end what the console started before leaving.
    m->closeLive();
    m->cancelTasks();
    if (ended) return ended;
    if (const auto* stop = ended.error().find<platform::stopRequested>()) platform::raiseStopSignal(stop->which());
    if (auto cause = ctx->err()) return std::unexpected(*cause);
    return ended;
}

}  // namespace brevanta::console
