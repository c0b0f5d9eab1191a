#include "cli/auth/oauth_callback.hpp"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "cli/app/errors.hpp"
#include "net/loopback_server.hpp"
#include "support/ascii.hpp"
#include "support/crypto.hpp"
#include "support/form_encoding.hpp"

namespace brevanta::cli {
namespace {

constexpr std::string_view invalidCallback = "Invalid browser sign-in callback.";
constexpr std::string_view portBusy =
    "Browser sign-in could not open its local callback port. Close another Brevanta sign-in and try again.";
constexpr std::string_view listenerStopped = "Browser sign-in callback stopped unexpectedly.";
constexpr std::string_view declined = "Browser sign-in was declined.";

constexpr std::string_view loopbackHost = "127.0.0.1";
constexpr std::size_t maxQueryBytes = 8192;
constexpr std::size_t maxCodeBytes = 2048;

using queryValues = std::map<std::string, std::vector<std::string>, std::less<>>;

// Pairs split on "&"; a semicolon or a bad escape anywhere makes the whole query fail.
std::optional<queryValues> parseQuery(std::string_view query) {
    queryValues values;
    bool ok = true;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        if (piece.find(';') != std::string_view::npos) {
            ok = false;
            continue;
        }
        const std::size_t eq = piece.find('=');
        auto key = support::percentDecoded(piece.substr(0, eq), true);
        auto value = support::percentDecoded(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1), true);
        if (!key || !value) {
            ok = false;
            continue;
        }
        values[std::move(*key)].push_back(std::move(*value));
    }
    if (!ok) return std::nullopt;
    return values;
}

std::vector<std::string>* valuesOf(queryValues& values, std::string_view name) {
    const auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
}

// The parts of a request-target the handler looks at; an absolute-form target names its own host.
struct targetParts {
    std::string_view host;
    std::string_view path;
    std::string_view rawQuery;
    bool ok = false;
};

// The listener speaks plain http, so an absolute-form target names that scheme.
targetParts splitTarget(std::string_view target, std::string_view hostHeader) {
    targetParts parts;
    parts.host = hostHeader;
    constexpr std::string_view scheme = "http://";
    if (support::startsWithIgnoringASCIICase(target, scheme)) {
        target.remove_prefix(scheme.size());
        const std::size_t end = target.find_first_of("/?");
        parts.host = target.substr(0, end);
        if (parts.host.find('@') != std::string_view::npos) return parts;
        target = end == std::string_view::npos ? std::string_view() : target.substr(end);
        if (target.empty()) target = "/";
    }
    if (target.empty() || target.front() != '/') return parts;
    const std::size_t question = target.find('?');
    parts.path = target.substr(0, question);
    if (question != std::string_view::npos) parts.rawQuery = target.substr(question + 1);
    parts.ok = true;
    return parts;
}

// Escapes of unreserved characters decode to the same path; an escaped slash or
// backslash is no separator, so "/oauth%2Fcallback" names another resource.
bool isCallbackPath(std::string_view rawPath) {
    for (std::size_t at = rawPath.find('%'); at != std::string_view::npos; at = rawPath.find('%', at + 1)) {
        const std::string_view escape = rawPath.substr(at, 3);
        if (support::equalsIgnoringASCIICase(escape, "%2f") || support::equalsIgnoringASCIICase(escape, "%5c")) return false;
    }
    const auto path = support::percentDecoded(rawPath, false);
    return path && *path == oauthCallbackPath;
}

// Shared by the handler (on the server's thread) and the waiting sign-in.
struct exchange {
    std::string expectedState;
    std::string authority;
    std::atomic<bool> completed{false};

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<oauthCallback> result;
    std::optional<support::error> serverEnd;
    bool contextEnded = false;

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
    const auto notFound = [] { return answer(404, "404 page not found"); };
    const targetParts target = splitTarget(request.target, request.host);
    if (request.method != "GET" || !target.ok || target.host != x.authority) return notFound();
    if (!isCallbackPath(target.path)) return notFound();
    if (target.rawQuery.size() > maxQueryBytes) return notFound();

    auto query = parseQuery(target.rawQuery);
    const auto* states = query ? valuesOf(*query, "state") : nullptr;
    if (states == nullptr || states->size() != 1 || !support::constantTimeEqual(states->front(), x.expectedState)) {
        return answer(400, "This sign-in does not match an active Brevanta CLI request.");
    }

    const auto* errors = valuesOf(*query, "error");
    auto* codes = valuesOf(*query, "code");
    const bool denied = errors != nullptr && errors->size() == 1 && !errors->front().empty();
    const bool wellFormed =
        denied ? codes == nullptr
               : codes != nullptr && codes->size() == 1 && !codes->front().empty() && codes->front().size() <= maxCodeBytes;
    if (!wellFormed) return answer(400, "This sign-in result is invalid.");

    if (x.completed.exchange(true)) return answer(409, "This sign-in is already complete.");
    // Taken over by the secret, which zeroes the decoded text it came in.
    oauthCallback result{denied ? support::secret() : support::secret(std::move(codes->front())), denied};
    x.post([&] { x.result = std::move(result); });
    return answer(200, "Return to the Brevanta CLI to see your sign-in result.");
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

    auto x = std::make_shared<exchange>();
    x->expectedState = std::string(expectedState);
    x->authority = address->authority;

    auto server = net::loopbackServer::listen(
        address->host, address->port, [x](const net::loopbackRequest& request) { return handleCallback(*x, request); },
        [x](const support::error& end) { x->post([&] { x->serverEnd = end; }); });
    if (!server) return support::failure(std::string(portBusy));

    const support::callbackRegistration contextWatch = ctx->onDone([x] { x->post([&] { x->contextEnded = true; }); });

    if (open) open();

    std::unique_lock lock(x->mutex);
    x->changed.wait(lock, [&] { return x->contextEnded || x->result || x->serverEnd; });
    if (x->contextEnded) return std::unexpected(ctx->err().value_or(support::canceled()));
    if (x->result) {
        if (x->result->denied) return std::unexpected(newCommandError(exit_code::authentication, std::string(declined)));
        return std::move(x->result->code);
    }
    return std::unexpected(support::wrapWithMessage(*x->serverEnd, std::string(listenerStopped)));
}

}  // namespace brevanta::cli
