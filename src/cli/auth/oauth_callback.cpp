/*
 * Runs a short-lived local server that waits for the browser to come back with a sign-in result.
 * waitForOAuthCode parses the redirect address, starts the server, watches the context and then
 * opens the browser. The server's handler, its end callback and the context watch each report
 * through one shared `exchange`, whose condition variable wakes the waiting thread. The first of
 * these reports ends the wait, and leaving the function tears down the watch and the server.
 */
#include "cli/auth/oauth_callback.hpp"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "cli/app/errors.hpp"
#include "cli/auth/callback_request.hpp"
#include "net/loopback_server.hpp"
#include "support/ascii.hpp"
#include "support/form_encoding.hpp"

namespace brevanta::cli {
namespace {

constexpr std::string_view invalidCallback = "Invalid browser sign-in callback.";
constexpr std::string_view portBusy =
    "Browser sign-in could not open its local callback port. Close another Brevanta sign-in and try again.";
constexpr std::string_view listenerStopped = "Browser sign-in callback stopped unexpectedly.";
constexpr std::string_view declined = "Browser sign-in was declined.";

constexpr std::string_view loopbackHost = "127.0.0.1";
// Shared by the handler (on the server's thread) and the waiting sign-in.
struct exchange {
    // Both strings are filled in before the server starts and only read afterwards, so the handler
    // uses them without the mutex.
    std::string expectedState;
    std::string authority;
    std::atomic<bool> completed{false};

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<oauthCallback> result;
    std::optional<support::error> serverEnd;
    bool contextEnded = false;

    // Changes the state under the mutex, so the waiter cannot test its condition, miss the change
    // and then sleep through the notification. Notifying after the unlock lets the woken thread
    // take the mutex at once.
    template <class Update>
    void post(Update update) {
        {
            std::scoped_lock lock(mutex);
            update();
        }
        changed.notify_all();
    }
};

net::loopbackResponse answer(int status, std::string_view text) {
    net::loopbackResponse response;
    response.status = status;
    response.headers.set("Cache-Control", "no-store");
    response.headers.set("Content-Type", "text/plain; charset=utf-8");
    response.headers.set("Referrer-Policy", "no-referrer");
    response.body = std::string(text);
    response.body += '\n';
    return response;
}

net::loopbackResponse handleCallback(exchange& x, const net::loopbackRequest& request) {
    callbackVerdict verdict = checkCallbackRequest(request, x.authority, x.expectedState);
    // A refused request leaves `completed` untouched, so the wait goes on and a later valid
    // callback can still succeed.
    if (!verdict.result) return answer(verdict.status, verdict.text);
    // The exchange returns the old value: the first valid callback sees false and goes on, any
    // later one sees true and gets 409. Even simultaneous callbacks cannot both post a result.
    if (x.completed.exchange(true)) return answer(409, "This sign-in is already complete.");
    x.post([&] { x.result = std::move(verdict.result); });
    return answer(200, verdict.text);
}

}  // namespace

support::result<callbackAddress> parseRedirectAddress(std::string_view redirect) {
    const auto bad = [] { return support::failure(std::string(invalidCallback)); };
    constexpr std::string_view scheme = "http://";
    if (!support::startsWithIgnoringASCIICase(redirect, scheme)) return bad();
    std::string_view rest = redirect.substr(scheme.size());
    if (rest.find_first_of("?#") != std::string_view::npos) return bad();

    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return bad();
    const std::string_view authority = rest.substr(0, slash);
    if (authority.find('@') != std::string_view::npos) return bad();
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos || authority.substr(0, colon) != loopbackHost) return bad();
    const std::string_view portText = authority.substr(colon + 1);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The whole text must be digits: "18447x" stops before the end and "70000" parses but exceeds
    // 65535, so both are refused. The wide `port` is checked before the cast to 16 bits.
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
        return bad();
    }
    if (!isCallbackPath(rest.substr(slash))) return bad();
    return callbackAddress{std::string(loopbackHost), static_cast<std::uint16_t>(port), std::string(authority)};
}

support::result<support::secret> waitForOAuthCode(const support::contextRef& ctx, std::string_view redirect,
                                                  std::string_view expectedState, const std::function<void()>& open) {
    const auto address = parseRedirectAddress(redirect);
    if (!address) return std::unexpected(address.error());

    // Each callback holds its own shared pointer, so the state outlives this call if one of them
    // is still around.
    auto x = std::make_shared<exchange>();
    x->expectedState = std::string(expectedState);
    x->authority = address->authority;

    auto server = net::loopbackServer::listen(
        address->host, address->port, [x](const net::loopbackRequest& request) { return handleCallback(*x, request); },
        [x](const support::error& end) { x->post([&] { x->serverEnd = end; }); });
    if (!server) return support::failure(std::string(portBusy));

    // Declared after the server, so the watch is removed first on return. The lock below is
    // declared last and released before either, which lets a handler blocked in post finish during
    // teardown.
    const support::callbackRegistration contextWatch = ctx->onDone([x] { x->post([&] { x->contextEnded = true; }); });

    if (open) open();

    std::unique_lock lock(x->mutex);
    x->changed.wait(lock, [&] { return x->contextEnded || x->result || x->serverEnd; });
    // The order decides when several reports arrive before the waiter wakes: a context end beats a
    // received code, and a code beats a server end.
    if (x->contextEnded) return std::unexpected(ctx->err().value_or(support::canceled()));
    if (x->result) {
        if (x->result->denied) return std::unexpected(newCommandError(exit_code::authentication, std::string(declined)));
        return std::move(x->result->code);
    }
    return std::unexpected(support::wrapWithMessage(*x->serverEnd, std::string(listenerStopped)));
}

}  // namespace brevanta::cli
