#include "console/console.hpp"

#include "cli/commands/welcome.hpp"
#include "platform/process.hpp"
#include "platform/standard_streams.hpp"
#include "platform/terminal.hpp"
#include "platform/terminal_session.hpp"
#include "tui/program.hpp"

namespace brevanta::console {
namespace {

// How long the end of the console waits for its cancelled tasks. They end within
// milliseconds of cancellation; the bound only keeps a stuck one from holding the exit.
constexpr std::chrono::seconds abandonedTaskGrace{2};

// The executable is looked up once, when the console is made, so that starting a
// sign-in child asks the system for nothing inside Update.
std::optional<std::string> ownExecutable() {
    auto program = platform::executablePath();
    if (!program) return std::nullopt;
    return std::move(*program);
}

}  // namespace

std::string keyName(const tui::keyPress& press) {
    if (!press.text.empty() && press.text != " ") return press.text;
    return press.name;
}

consoleModel::consoleModel(cli::app& a, support::contextRef c, liveOpener opener)
    : app(a),
      ctx(std::move(c)),
      width(a.width),
      signIn(ownExecutable()),
      openLive_(std::move(opener)),
      tasks_(support::withCancel(ctx)) {}

consoleModel::~consoleModel() {
    closeLive();
    cancelTasks();
}

std::unique_ptr<consoleModel> newConsole(cli::app& a, const support::contextRef& ctx, liveOpener opener) {
    return std::make_unique<consoleModel>(a, ctx, std::move(opener));
}

tui::command consoleModel::Init() { return startCheck(); }

bool consoleModel::canShowKeys() const {
    if (!signIn.workspace() || showKeys || pane.running() || signIn.loginRunning() || rail.enteringFixture()) return false;
    if (live) return live->keysScreenAllowed();
    return !rail.searching() || pane.shown();
}

int consoleModel::resultHeight() const { return std::max(height - 4, 1); }

int consoleModel::resultCapacity() const { return std::max(resultHeight() - 2, 1); }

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
    if (signIn.expired(app.now())) lockWorkspace(std::string(expiredNotice));

    if (live) {
        if (auto followUp = live->receive(*this, msg)) return afterLive(*followUp);
    }
    if (const auto* r = msg.as<workspaceResult>()) return acceptWorkspace(r->workspace, r->err);
    if (const auto* r = msg.as<consoleLoginResult>()) return perform(signIn.loginEnded(r->err));
    if (const auto* p = msg.as<tui::paste>()) {
        if (!signIn.workspace() || showKeys) return {};
        if (live) return afterLive(live->paste(*this, p->text));
        if (!pane.shown()) rail.editInput(p->text, false);
        return {};
    }
    if (const auto* e = msg.as<workspaceExpiry>()) return signIn.expiryFired(e->workspace, app.now());
    if (const auto* size = msg.as<tui::windowSize>()) {
        width = size->width;
        height = size->height;
        return {};
    }
    if (const auto* press = msg.as<tui::keyPress>()) return routeKey(*press);
    if (const auto* r = msg.as<consoleResult>()) {
        // A result of a locked or replaced workspace is dropped.
        if (!signIn.workspace() || r->workspace != signIn.workspace()) return {};
        pane.finish(r->body);
        signIn.endLogin();
        return {};
    }
    return {};
}

tui::command consoleModel::routeKey(const tui::keyPress& press) {
    const std::string name = keyName(press);
    if (!signIn.workspace()) return perform(signIn.key(name));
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

// The keys of a running command, of the result pane, and then of the rail.
tui::command consoleModel::key(const tui::keyPress& press) {
    const std::string name = keyName(press);
    // Quitting ends the console, and the end of the console cancels every task it
    // started, a running command included.
    if (name == "ctrl+c") return tui::quit();
    if (pane.running() || signIn.loginRunning()) {
        // The pane keeps "Running" until the cancelled command's result arrives.
        if (name == "esc") pane.cancelRunning();
        return {};
    }
    if (pane.shown()) return perform(pane.key(name, width, resultCapacity()));
    return perform(rail.key(press));
}

tui::command consoleModel::perform(consoleRequest request) {
    switch (request.what) {
        case consoleRequest::kind::nothing: return {};
        case consoleRequest::kind::quit: return tui::quit();
        case consoleRequest::kind::check: return startCheck();
        case consoleRequest::kind::run: return run(std::move(request.title), std::move(request.args));
        case consoleRequest::kind::login: return login(std::move(request.args));
        case consoleRequest::kind::openLive: return openLive(request.entry);
    }
    return {};
}

tui::command consoleModel::startCheck() {
    signIn.startCheck();
    return checkWorkspace(app, tasks_.ctx());
}

tui::command consoleModel::acceptWorkspace(std::shared_ptr<const cli::verifiedWorkspace> verified,
                                           const std::optional<support::error>& err) {
    if (auto notice = signIn.accept(std::move(verified), err, app.now())) {
        lockWorkspace(std::move(*notice));
        return {};
    }
    return signIn.watchWorkspaceExpiry(app.now());
}

void consoleModel::lockWorkspace(std::string notice) {
    closeLive();
    pane.reset();
    signIn.lock(std::move(notice));
    rail.reset();
    showKeys = false;
}

tui::command consoleModel::login(std::vector<std::string> arguments) {
    // The console forgets its workspace before any sign-in.
    lockWorkspace("");
    for (auto& argument : commonArgs()) arguments.push_back(std::move(argument));
    return signIn.login(std::move(arguments));
}

tui::command consoleModel::run(std::string title, std::vector<std::string> arguments) {
    auto command = support::withCancel(tasks_.ctx());
    auto task = runCommand(app, signIn.workspace(), width, command.ctx(), std::move(arguments));
    pane.start(std::move(title), std::move(command));
    return task;
}

tui::command consoleModel::openLive(liveEntry entry) {
    if (!openLive_) return {};
    auto opened = openLive_(*this, entry);
    live = std::move(opened.pane);
    return afterLive(std::move(opened.first));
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
    const auto tasks = std::make_shared<tui::taskTally>();
    const support::status ended = tui::run(*m, tui::settings{ctx, *input, a.out, tui::defaultEscapeTimeout, tasks});
    // The terminal is restored by now; end what the console started before leaving,
    // and give it a moment to let go of its connections.
    m->closeLive();
    m->cancelTasks();
    tasks->waitIdle(abandonedTaskGrace);
    if (ended) return ended;
    if (const auto* stop = ended.error().find<platform::stopRequested>()) platform::raiseStopSignal(stop->which());
    if (auto cause = ctx->err()) return std::unexpected(*cause);
    return ended;
}

}  // namespace brevanta::console
