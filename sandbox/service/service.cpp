/*
 * Takes each request of the three origins from its raw target to a finished response. The
 * constructor builds the shared state and registers the routes; after that, api, issuer and web
 * all go through dispatch, which assigns the request ID, calls handle and writes the log line.
 * Within handle the order is parsing, routing, credentials, rate limit, parameters, handler and,
 * on the API origin, faults. A check that fails returns its problem at once, so the later steps do
 * not run.
 */
#include "service/service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "service/responses.hpp"
#include "service/routes.hpp"
#include "support/ascii.hpp"
#include "support/duration.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

namespace brevanta::sandbox {
namespace {

using namespace std::chrono;

// Past the client's limit for a 200 answer (8 MiB), so that it has to stop reading.
constexpr std::size_t oversizedBody = 8 * 1024 * 1024 + 64 * 1024;
// Caps how much of the raw target is cleaned for the log, so a long path cannot make a long line.
constexpr std::size_t loggedPathLimit = 200;

// Exactly one side counts: when refused is set, the caller is left empty and its workspace is
// null.
struct authentication {
    caller who;
    std::optional<problem> refused;
};

// Two credentials are refused before either is looked up, so neither silently wins. An empty
// header value counts as absent. Authorization schemes other than Bearer end at the last refusal,
// as if no credential had been sent.
authentication authenticate(const serverRequest& request, const workspaceDirectory& workspaces, timestamp now) {
    const std::string key = request.headers.get("X-API-Key");
    const std::string authorization = request.headers.get("Authorization");
    const auto refuse = [](std::string code, std::string detail) {
        return authentication{{}, problem{401, std::move(code), std::move(detail), {}, {}}};
    };
    if (!key.empty() && !authorization.empty()) {
        return refuse("credential_conflict", "Send either an API key or a bearer token, not both.");
    }
    if (!key.empty()) {
        workspace* ws = workspaces.byKey(key);
        if (ws == nullptr) return refuse("invalid_api_key", "The API key is not recognised.");
        return {{ws, false}, std::nullopt};
    }
    if (support::startsWithIgnoringASCIICase(authorization, "Bearer ")) {
        // Only the command-line client's sessions are handed out here, and it marks them.
        if (request.headers.get("X-Brevanta-CLI-OAuth") != "1") {
            return refuse("cli_oauth_required", "A bearer token needs X-Brevanta-CLI-OAuth: 1.");
        }
        // The prefix "Bearer " is seven characters long and was matched in any letter case, so
        // cutting by length fits every spelling.
        workspace* ws = workspaces.bySession(std::string_view(authorization).substr(7), now);
        if (ws == nullptr) return refuse("invalid_token", "The access token is unknown or has expired.");
        const std::string bound = request.headers.get("X-Brevanta-CLI-Workspace");
        // The workspace header is optional; when it is present it must name the workspace the
        // token belongs to.
        if (!bound.empty() && bound != ws->terms().id) {
            return refuse("workspace_mismatch", "The access token belongs to another workspace.");
        }
        return {{ws, true}, std::nullopt};
    }
    return refuse("credential_required", "This endpoint needs an API key (X-API-Key) or a browser sign-in.");
}

void setRateHeaders(serverResponse& r, const rateWindow& w) {
    r.headers.set("X-Brevanta-Rate-Limit", std::to_string(w.limit));
    r.headers.set("X-Brevanta-Rate-Remaining", std::to_string(w.remaining));
}

// Runs after the handler, so whatever the handler changed stays changed even when the client is
// shown an error or a dropped connection.
void applyFault(serverResponse& r, faultKind fault, milliseconds delay, std::string_view requestID) {
    switch (fault) {
        case faultKind::none: return;
        case faultKind::slow: r.headerDelay = delay; return;
        case faultKind::oversized: {
            serverResponse big;
            big.status = 200;
            big.headers.set("Content-Type", "application/json");
            big.generatedBodySize = oversizedBody;
            big.fill = ' ';
            // Replacing the whole response also drops the handler's headers and the rate headers.
            // The request ID survives because dispatch adds it later. The body is described by its
            // size, 8,454,144 bytes, and a fill character instead of being built here.
            r = std::move(big);
            return;
        }
        case faultKind::wrongMediaType: r.headers.set("Content-Type", "text/html; charset=utf-8"); return;
        case faultKind::invalidPage:
            // Valid JSON with the members of a page, but data is null where pageDocument writes an
            // array. Other statuses keep their body, so problem documents stay readable.
            if (r.status == 200) r.body = R"({"data":null,"missing":[],"meta":{}})";
            return;
        case faultKind::droppedConnection: r.ending = responseEnding::closeBeforeResponse; return;
        case faultKind::serverError:
            r = problemAnswer({500, "internal_error", "The service failed while answering. Try again later.", {}, {}}, requestID);
            return;
    }
}

// Takes a number because the origin enum is private to the service class. The cases must follow
// that enum's order.
std::string_view originName(int which) {
    switch (which) {
        case 0: return "api";
        case 1: return "issuer";
        default: return "web";
    }
}

}  // namespace

service::service(serviceSettings settings) {
    // Reads the clock before the settings are moved into the state on the next line.
    const timestamp started = floor<seconds>(settings.clock ? settings.clock() : timestamp(system_clock::now()));
    // The state must exist before any routes are added, because each group is given a reference to
    // it.
    state_ = std::make_unique<sandboxState>(std::move(settings), started);
    const auto ticks = static_cast<std::uint64_t>(started.time_since_epoch().count());
    // The unsigned product wraps and its upper 32 bits become the salt. It depends only on the
    // start time, so a fixed clock gives the same request IDs on every run.
    salt_ = static_cast<std::uint32_t>((ticks * 0x9e3779b97f4a7c15ULL) >> 32);
    addPublicRoutes(api_, *state_);
    addAccountRoutes(api_, *state_);
    addDataRoutes(api_, *state_);
    addStreamRoutes(api_, *state_);
    addIssuerRoutes(issuer_, *state_);
    addWebRoutes(web_, *state_);
}

timestamp service::now() const { return state_->settings.clock ? state_->settings.clock() : timestamp(system_clock::now()); }

serverResponse service::api(const serverRequest& request) { return dispatch(origin::api, api_, request); }
serverResponse service::issuer(const serverRequest& request) { return dispatch(origin::issuer, issuer_, request); }
serverResponse service::web(const serverRequest& request) { return dispatch(origin::web, web_, request); }

serverResponse service::dispatch(origin which, const router& routes, const serverRequest& request) {
    const auto started = steady_clock::now();
    // The atomic increment gives concurrent requests different numbers. They start at 1, so the
    // first ID ends in 00000001.
    const std::string requestID = fmt::format("req_{:08x}{:08x}", salt_, ++requests_);
    std::string path;
    faultKind fault = faultKind::none;
    // The clock is read once, so the session check, the rate limit and the handler agree on the
    // time. The path and fault come back through references for the log line.
    serverResponse response = handle(which, routes, request, requestID, now(), path, fault);
    // Set after handle, so refusals and responses replaced by a fault carry the ID too.
    response.headers.set("X-Request-ID", requestID);
    if (!response.headers.contains("Cache-Control")) response.headers.set("Cache-Control", "no-store");

    if (state_->settings.log) {
        // The path only: a query may carry anything, and a credential never goes in.
        const auto elapsed = duration_cast<microseconds>(steady_clock::now() - started);
        std::string line = fmt::format(
            "{} {} {} {} {} {}", originName(static_cast<int>(which)), support::terminalText(request.method), path,
            response.ending == responseEnding::closeBeforeResponse ? std::string("dropped") : std::to_string(response.status),
            support::formatDuration(elapsed), requestID);
        if (fault != faultKind::none) line += fmt::format(" fault={}", faultName(fault));
        state_->settings.log(line);
    }
    return response;
}

serverResponse service::handle(origin which, const router& routes, const serverRequest& request, const std::string& requestID,
                               timestamp now, std::string& loggedPath, faultKind& fault) {
    const std::string_view raw = request.target;
    // Done before parsing, so a malformed target is logged as well. Without a "?" the search gives
    // the largest size value, and the limit applies.
    loggedPath = support::terminalText(raw.substr(0, std::min(raw.find('?'), loggedPathLimit)));
    const auto target = parseTarget(request.target);
    if (!target) return problemAnswer({400, "malformed_request", "The request target is malformed.", {}, {}}, requestID);

    const auto found = routes.find(request.method, target->path);
    if (found.found == nullptr) {
        // Methods are filled only when the path exists for other methods, which separates 405 from
        // 404.
        if (!found.methods.empty()) {
            std::string allowed;
            for (const auto& m : found.methods) allowed += (allowed.empty() ? "" : ", ") + m;
            auto answer =
                problemAnswer({405, "method_not_allowed", "This endpoint answers " + allowed + " only.", {}, {}}, requestID);
            answer.headers.set("Allow", allowed);
            return answer;
        }
        return problemAnswer({404, "not_found", "No such endpoint.", {}, {}}, requestID);
    }
    const route& r = *found.found;

    caller who;
    // Stays empty on open routes and when admit returns nothing; the answer then gets no rate
    // headers.
    std::optional<rateWindow> window;
    if (r.needs == access::workspace) {
        // Comes before admit, which needs the workspace; a refused credential therefore never
        // reaches a rate window.
        auto auth = authenticate(request, state_->workspaces, now);
        if (auth.refused) return problemAnswer(*auth.refused, requestID);
        who = auth.who;
        if (auto admission = who.ws->admit(now)) {
            window = admission->window;
            if (!admission->admitted) {
                // Adding 999 ms before the cut to whole seconds rounds up: 12.3 s becomes 13.299 s
                // and then 13. With no time left the result is 0, which the maximum raises to 1.
                const auto wait = std::max<std::int64_t>(1, duration_cast<seconds>(window->resetsAt - now + 999ms).count());
                auto answer = problemAnswer(
                    {429, "rate_limited", fmt::format("The workspace may make {} requests a minute.", window->limit), {}, {}},
                    requestID);
                setRateHeaders(answer, *window);
                answer.headers.set("Retry-After", std::to_string(wait));
                answer.headers.set("X-Brevanta-Rate-Reset", support::utc(window->resetsAt));
                return answer;
            }
        }
    }

    // A route without a parameter list skips this check, so repeated names reach its handler too.
    if (r.params) {
        std::vector<invalidParam> refused;
        for (std::size_t i = 0; i < target->params.size(); ++i) {
            const std::string& name = target->params[i].first;
            const bool known = std::find(r.params->begin(), r.params->end(), name) != r.params->end();
            // Looks only at earlier parameters, so the first use of a name passes: "a=1&a=2&a=3"
            // is reported twice. An unknown name is reported as unknown each time, never as
            // repeated.
            const bool repeated = std::any_of(target->params.begin(), target->params.begin() + static_cast<std::ptrdiff_t>(i),
                                              [&](const auto& earlier) { return earlier.first == name; });
            if (!known)
                refused.push_back({support::terminalText(name), "unknown parameter"});
            else if (repeated)
                refused.push_back({name, "given more than once"});
        }
        if (!refused.empty()) {
            auto answer = problemAnswer(
                {400, "invalid_parameters", "The request has parameters this endpoint does not take.", std::move(refused), {}},
                requestID);
            // The request was already admitted by this point, so the refusal still reports the
            // window.
            if (window) setRateHeaders(answer, *window);
            return answer;
        }
    }

    // The call holds references to the request, the target and the ID, so a handler must not keep
    // it after returning.
    serverResponse response = r.handle(apiCall{request, *target, requestID, now, who});
    if (window) setRateHeaders(response, *window);
    if (which == origin::api) {
        // The service-wide fault wins over the workspace's own. On an open route there is no
        // workspace, so only the service-wide one can apply. Answers returned earlier leave fault
        // at none, and their log line has no fault suffix.
        fault = state_->settings.fault != faultKind::none ? state_->settings.fault
                : who.ws != nullptr                       ? who.ws->terms().fault
                                                          : faultKind::none;
        applyFault(response, fault, state_->settings.slowDelay, requestID);
    }
    return response;
}

}  // namespace brevanta::sandbox
