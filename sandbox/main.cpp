// brevanta-sandbox: a local stand-in for the Brevanta service. It speaks the same
// protocol over TLS on 127.0.0.1 with realistic data, so every command can be tried
// without an account and end-to-end tests run against real TLS and HTTP.
#include <CLI/CLI.hpp>

#include <fmt/format.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/standard_streams.hpp"
#include "platform/stop_signals.hpp"
#include "server/certificates.hpp"
#include "server/https_server.hpp"
#include "service/service.hpp"
#include "support/duration.hpp"

namespace {

using namespace brevanta;
using namespace brevanta::sandbox;

// Durations and named choices stay text here: main parses them after CLI11 has filled the struct,
// so a bad one gets main's own message and exit code 2. The initial values are the defaults, and
// most also reach the help text through capture_default_str.
struct options {
    std::uint16_t port = defaultAPIPort;
    std::uint16_t issuerPort = defaultIssuerPort;
    std::uint16_t webPort = defaultWebPort;
    std::string stateDir;
    std::string demoKey = std::string(defaultDemoKey);
    std::string workspace = "active";
    std::string fault = "none";
    std::string streamFault = "none";
    std::string streamPace = "1s";
    std::string slowDelay = "3s";
    std::string cursorLifetime = "10m";
    std::string signIn = "ask";
    std::string tokenLifetime = "1h";
};

// The XDG default state directory; it is also what the sandbox build preset expects.
std::string defaultStateDir() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, because joining onto it would give a path relative to the
    // working directory. The empty result makes main ask for --state-dir.
    if (home == nullptr || *home == '\0') return {};
    return (std::filesystem::path(home) / ".local" / "state" / "brevanta-sandbox").string();
}

// The range '!' to '~' leaves out the space and control characters. Bytes above ASCII fail too,
// whether char is signed (negative, so below '!') or unsigned (above '~').
bool printableKey(std::string_view key) {
    return !key.empty() && key.size() <= 512 && std::all_of(key.begin(), key.end(), [](char c) { return c >= '!' && c <= '~'; });
}

// The separator goes in front of a name once something has been written, so "a" and "b" give "a,
// b" and an empty span gives an empty string.
std::string joined(std::span<const std::string_view> names) {
    std::string out;
    for (const auto n : names) out += (out.empty() ? "" : ", ") + std::string(n);
    return out;
}

// Shared by main's thread and the service, which logs through settings.log. The mutex keeps lines
// from mixing, and a failed write is ignored so that a closed standard error does not stop the
// sandbox.
class logWriter {
public:
    explicit logWriter(std::shared_ptr<support::outputStream> to) : to_(std::move(to)) {}
    void line(std::string_view text) {
        std::scoped_lock lock(mutex_);
        (void)to_->write(std::string(text) + "\n");
    }

private:
    std::mutex mutex_;
    std::shared_ptr<support::outputStream> to_;
};

// Returns the code it is given, so that main can report and leave in one statement: 2 for a
// rejected option value, 1 when startup fails.
int fail(logWriter& err, const std::string& message, int code = 1) {
    err.line("brevanta-sandbox: " + message);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves the stop signals to us.
    auto signals = platform::stopSignals::block();
    // Declared before the servers and the service, whose log callback holds a reference to it.
    // Locals go in reverse order, so it outlives them.
    logWriter err(platform::standardError());
    const auto out = platform::standardOutput();
    if (!signals) return fail(err, signals.error().message());

    // The options below bind to these fields by reference, and cli.parse writes into them.
    options o;
    CLI::App cli("A local stand-in for the Brevanta service on 127.0.0.1: the same protocol over TLS, with realistic data.",
                 "brevanta-sandbox");
    cli.add_option("--port", o.port, "API port (0: any free port)")->capture_default_str();
    cli.add_option("--issuer-port", o.issuerPort, "Sign-in issuer port (0: any free port)")->capture_default_str();
    cli.add_option("--web-port", o.webPort, "Web port, the API keys page (0: any free port)")->capture_default_str();
    // No captured default here: the field stays empty until HOME is consulted after parsing, so
    // the help text spells the path out.
    cli.add_option("--state-dir", o.stateDir,
                   "Where the CA and the server certificate live (default ~/.local/state/brevanta-sandbox)");
    cli.add_option("--demo-key", o.demoKey, "The demo workspace's API key")->capture_default_str();
    cli.add_option("--workspace", o.workspace, "State of the demo workspace: " + joined(workspaceStateNames()))
        ->capture_default_str();
    cli.add_option("--fault", o.fault, "A fault every API answer shows: " + joined(faultNames()))->capture_default_str();
    cli.add_option("--stream-fault", o.streamFault, "A fault every odds stream shows: " + joined(streamFaultNames()))
        ->capture_default_str();
    cli.add_option("--stream-pace", o.streamPace, "How often an odds stream sends a frame after its snapshot")
        ->capture_default_str();
    cli.add_option("--slow-delay", o.slowDelay, "How late slow answers come")->capture_default_str();
    cli.add_option("--cursor-lifetime", o.cursorLifetime, "How long a continuation cursor stays usable")->capture_default_str();
    cli.add_option(
           "--sign-in", o.signIn,
           "What the sign-in page does: ask (Approve and Decline), or approve or decline at once: " + joined(signInModeNames()))
        ->capture_default_str();
    cli.add_option("--token-lifetime", o.tokenLifetime, "How long a browser sign-in's access token lasts (whole seconds)")
        ->capture_default_str();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A request for help also arrives as a ParseError. cli.exit prints what fits the case and
        // returns the exit code, which is 0 for help.
        return cli.exit(e);
    }

    // Every value is checked before a file is written or a port opened, so a rejected option
    // leaves nothing behind.
    const auto state = parseWorkspaceState(o.workspace);
    if (!state) return fail(err, "--workspace must be one of " + joined(workspaceStateNames()), 2);
    const auto fault = parseFault(o.fault);
    if (!fault) return fail(err, "--fault must be one of " + joined(faultNames()), 2);
    const auto stream = parseStreamFault(o.streamFault);
    if (!stream) return fail(err, "--stream-fault must be one of " + joined(streamFaultNames()), 2);
    const auto pace = support::parseDuration(o.streamPace);
    // Both ends are allowed. The lower one also keeps the later cast to milliseconds from giving
    // zero.
    if (!pace || *pace < std::chrono::milliseconds(10) || *pace > std::chrono::minutes(1)) {
        return fail(err, "--stream-pace must be a duration from 10ms to 1m", 2);
    }
    if (!printableKey(o.demoKey)) return fail(err, "--demo-key must be 1 to 512 printable ASCII characters without spaces", 2);
    const auto slow = support::parseDuration(o.slowDelay);
    // Zero is accepted and means no delay; only negative or unreadable text is refused.
    if (!slow || *slow < support::duration(0)) return fail(err, "--slow-delay: invalid duration \"" + o.slowDelay + "\"", 2);
    const auto lifetime = support::parseDuration(o.cursorLifetime);
    if (!lifetime || *lifetime <= support::duration(0))
        return fail(err, "--cursor-lifetime: invalid duration \"" + o.cursorLifetime + "\"", 2);
    const auto signIn = parseSignInMode(o.signIn);
    if (!signIn) return fail(err, "--sign-in must be one of " + joined(signInModeNames()), 2);
    const auto tokenLifetime = support::parseDuration(o.tokenLifetime);
    // The remainder test refuses fractions: 1500ms leaves 500ms over, while 90s leaves nothing.
    // The cast to seconds further down therefore loses nothing.
    if (!tokenLifetime || *tokenLifetime < std::chrono::seconds(1) ||
        *tokenLifetime % std::chrono::seconds(1) != support::duration(0)) {
        return fail(err, "--token-lifetime: \"" + o.tokenLifetime + "\" is not a whole number of seconds, at least 1s", 2);
    }
    if (o.stateDir.empty()) o.stateDir = defaultStateDir();
    if (o.stateDir.empty()) return fail(err, "HOME is not set; choose a --state-dir", 2);

    const auto material = loadOrCreateCertificates(o.stateDir);
    if (!material) return fail(err, material.error().message());

    // The handlers need the service, and the service its origins, which need the
    // ports; so the listeners answer 503 for the moment until it exists.
    std::atomic<service*> current{nullptr};
    // Starts one server with the shared certificate. `pick` selects the service method that
    // answers on that port; it is copied into the handler, while `current` is captured by
    // reference and so has to outlive the servers.
    const auto listen = [&](std::uint16_t port, std::size_t threads, auto pick) {
        serverSettings s;
        s.port = port;
        s.certificate = material->serverCertificate;
        s.privateKey = material->serverKey;
        s.threads = threads;
        s.bodyLimit = 64 * 1024;
        s.handler = [&current, pick](const serverRequest& request) {
            // Loaded once per request, so that the null test and the call below see the same
            // pointer.
            service* svc = current.load();
            if (svc == nullptr) {
                serverResponse starting;
                starting.status = 503;
                starting.headers.set("Retry-After", "1");
                return starting;
            }
            return pick(*svc, request);
        };
        return httpsServer::start(std::move(s));
    };
    auto api = listen(o.port, 4, [](service& s, const serverRequest& r) { return s.api(r); });
    if (!api) return fail(err, api.error().message());
    auto issuer = listen(o.issuerPort, 1, [](service& s, const serverRequest& r) { return s.issuer(r); });
    if (!issuer) return fail(err, issuer.error().message());
    auto web = listen(o.webPort, 1, [](service& s, const serverRequest& r) { return s.web(r); });
    if (!web) return fail(err, web.error().message());

    // The origins come from the running servers and not from the options, since a port given as 0
    // says nothing about the one in use.
    serviceSettings settings;
    settings.apiOrigin = (*api)->origin();
    settings.issuerOrigin = (*issuer)->origin();
    settings.webOrigin = (*web)->origin();
    settings.demoKey = o.demoKey;
    settings.demoState = *state;
    settings.fault = *fault;
    settings.stream = *stream;
    settings.streamPace = std::chrono::duration_cast<std::chrono::milliseconds>(*pace);
    settings.slowDelay = std::chrono::duration_cast<std::chrono::milliseconds>(*slow);
    settings.cursorLifetime = std::chrono::duration_cast<std::chrono::seconds>(*lifetime);
    settings.signIn = *signIn;
    settings.tokenLifetime = std::chrono::duration_cast<std::chrono::seconds>(*tokenLifetime);
    settings.log = [&err](std::string_view line) { err.line(line); };
    auto svc = std::make_unique<service>(std::move(settings));
    // From here on the handlers reach the service instead of answering 503. The banner is printed
    // afterwards, so whoever waits for it finds the service in place.
    current.store(svc.get());

    const auto caFile = (std::filesystem::path(o.stateDir) / caCertificateFile).string();
    (void)out->write(
        fmt::format("brevanta-sandbox {} — a local stand-in for the Brevanta service\n"
                    "  API        {}\n"
                    "  Issuer     {}\n"
                    "  Web        {}/app/keys\n"
                    "  CA file    {}\n"
                    "  Demo key   {}\n"
                    "  Workspace  {}\n"
                    "  Fault      {}\n"
                    "  Sign-in    {}\n"
                    "Stop with Ctrl+C.\n",
                    BREVANTA_SANDBOX_VERSION, (*api)->origin(), (*issuer)->origin(), (*web)->origin(), caFile, o.demoKey,
                    o.workspace, o.fault, o.signIn));

    // Blocks main's thread until a stop signal arrives; the servers answer on their own threads
    // meanwhile.
    const auto stopping = signals->wait();
    err.line("brevanta-sandbox: " + stopping.value_or("stop") + " received, stopping");
    // Servers first: no handler may run once the service is gone.
    (*api)->stop();
    (*issuer)->stop();
    (*web)->stop();
    // Leaving this to scope exit would destroy the service before the servers, which were declared
    // earlier. Hence the explicit order: stop the servers, clear the pointer, then free the
    // service.
    current.store(nullptr);
    svc.reset();
    err.line("brevanta-sandbox: stopped");
    return 0;
}
