// The sign-in issuer's origin: the authorization page with its answer, and the token
// endpoint that turns a code into a bearer session of the demo workspace.
#include <fmt/format.h>
#include <algorithm>

#include "service/responses.hpp"
#include "service/routes.hpp"
#include "support/ascii.hpp"

namespace brevanta::sandbox {
namespace {

namespace json = support::json;

// Passed to the formatter as an argument, not written into the format string, where each CSS brace
// would have to be doubled.
constexpr std::string_view pageStyle =
    "body{font-family:system-ui,sans-serif;max-width:34rem;margin:4rem auto;padding:0 1rem;line-height:1.5}"
    ".actions{display:flex;gap:1rem;margin-top:2rem}"
    ".actions a{padding:.6rem 1.4rem;border-radius:6px;text-decoration:none;border:1px solid #888;color:#222}"
    ".actions a.approve{background:#1f6feb;border-color:#1f6feb;color:#fff}";

// Escapes the title but inserts the body as it stands, so callers must run every variable text in
// the body through escapeHTML first.
serverResponse page(int status, std::string_view title, const std::string& body) {
    serverResponse r;
    r.status = status;
    r.headers.set("Content-Type", "text/html; charset=utf-8");
    // The approval page's address and links carry the request's state and challenge. These headers
    // keep the page out of caches, its address out of the Referer header, and the page itself out
    // of frames.
    r.headers.set("Cache-Control", "no-store");
    r.headers.set("Referrer-Policy", "no-referrer");
    r.headers.set("X-Frame-Options", "DENY");
    r.body = fmt::format(
        "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>{} · Brevanta sandbox</title>\n"
        "<style>{}</style></head>\n<body>\n{}</body>\n</html>\n",
        escapeHTML(title), pageStyle, body);
    return r;
}

// A request the issuer will not serve: shown here, never sent on to any address.
serverResponse refusedPage(std::string_view reason) {
    return page(400, "Sign-in request refused",
                fmt::format("<h1>This sign-in request cannot be served</h1>\n<p id=\"reason\">{}</p>\n"
                            "<p>Nothing was sent back to the application. Start the sign-in again from it.</p>\n",
                            escapeHTML(reason)));
}

// The location may hold a fresh code, so the redirect must not be cached or passed on as a
// referrer.
serverResponse redirectTo(const std::string& location) {
    serverResponse r;
    r.status = 302;
    r.headers.set("Location", location);
    r.headers.set("Cache-Control", "no-store");
    r.headers.set("Referrer-Policy", "no-referrer");
    return r;
}

// Shared by the automatic mode and the Approve link, so both issue codes for the demo workspace in
// the same way. If no code can be drawn, the person sees an error page and the client gets no
// redirect.
serverResponse approve(sandboxState& state, const authorizationRequest& request, timestamp now) {
    const auto code = state.signIns.issueCode(request, state.workspaces.demo(), now);
    if (!code) return page(500, "Sign-in failed", "<h1>The issuer could not draw a code</h1>\n<p>Try again.</p>\n");
    return redirectTo(approvedLocation(request, *code));
}

serverResponse approvalPage(const sandboxState& state, const authorizationRequest& request) {
    // Escaped once for use in both href attributes: the "&" between parameters becomes "&amp;",
    // which the browser turns back into "&" when the link is followed.
    const std::string query = escapeHTML(authorizationQuery(request));
    return page(200, "Sign in to Brevanta",
                fmt::format("<h1>Sign in to Brevanta</h1>\n"
                            "<p><strong>Brevanta CLI</strong> (client <code>{}</code>) asks to read the workspace "
                            "<strong id=\"workspace\">{}</strong> for you, as <code>{}</code>.</p>\n"
                            "<div class=\"actions\">\n"
                            "<a class=\"approve\" id=\"approve\" href=\"/oauth/decide?decision=approve&amp;{}\">Approve</a>\n"
                            "<a id=\"decline\" href=\"/oauth/decide?decision=decline&amp;{}\">Decline</a>\n"
                            "</div>\n",
                            escapeHTML(request.clientID), escapeHTML(state.workspaces.demo().terms().name),
                            escapeHTML(request.scope), query, query));
}

serverResponse authorize(sandboxState& state, const apiCall& call) {
    // The expected resource is the API origin plus "/v1", the same text that the token gets as its
    // audience and that /v1/auth/cli announces. If one of them changes, the others have to follow.
    const auto request = checkAuthorization(call.target.params, state.settings.apiOrigin + "/v1");
    if (!request) return refusedPage(request.error());
    switch (state.settings.signIn) {
        case signInMode::approve: return approve(state, *request, call.now);
        case signInMode::decline: return redirectTo(declinedLocation(*request));
        case signInMode::ask: break;
    }
    return approvalPage(state, *request);
}

// The person's answer on the approval page; the request is checked again in full.
serverResponse decide(sandboxState& state, const apiCall& call) {
    formPairs params;
    std::vector<std::string> decisions;
    // Every decision is collected instead of just the last, so that a link carrying both approve
    // and decline is refused below and not settled by their order.
    for (const auto& pair : call.target.params) {
        if (pair.first == "decision")
            decisions.push_back(pair.second);
        else
            params.push_back(pair);
    }
    // The links come back through the browser and nothing about the request was stored when the
    // page was shown, so the parameters in the query are all there is to go by.
    const auto request = checkAuthorization(params, state.settings.apiOrigin + "/v1");
    if (!request) return refusedPage(request.error());
    if (decisions.size() != 1 || (decisions[0] != "approve" && decisions[0] != "decline")) {
        return refusedPage("decision must be approve or decline, once.");
    }
    if (decisions[0] == "decline") return redirectTo(declinedLocation(*request));
    return approve(state, *request, call.now);
}

serverResponse tokenAnswer(const json::node& document, int status) {
    serverResponse r = jsonAnswer(document, status);
    r.headers.set("Cache-Control", "no-store");
    r.headers.set("Pragma", "no-cache");
    return r;
}

// Every refusal answers 400, invalid_client included; the client tells the cases apart by the
// error field.
serverResponse tokenRefused(const tokenRefusal& refusal) {
    return tokenAnswer(json::node::record({{"error", refusal.error}, {"error_description", refusal.description}}), 400);
}

bool formBody(const serverRequest& request) {
    std::string type = request.headers.get("Content-Type");
    // Drops parameters of the media type: "application/x-www-form-urlencoded; charset=utf-8" is
    // cut at the semicolon. Without one, find gives npos and the whole text is kept. Case is
    // ignored in the comparison.
    type = type.substr(0, type.find(';'));
    std::erase_if(type, [](char c) { return c == ' ' || c == '\t'; });
    return support::asciiLowered(type) == "application/x-www-form-urlencoded";
}

// Checks the body's type and form before touching the code, so a malformed body leaves the code
// usable. After that the order is redeem, mint, register the session, answer.
serverResponse token(sandboxState& state, const apiCall& call) {
    if (!formBody(call.request)) {
        return tokenRefused({"invalid_request", "The body must be application/x-www-form-urlencoded."});
    }
    const auto form = parseForm(call.request.body);
    if (!form) return tokenRefused({"invalid_request", "The body is not a valid form."});
    // A successful redeem uses up the code, so if minting fails afterwards, the client can't retry
    // with it and has to start the sign-in again.
    const auto redeemed = state.signIns.redeem(*form, call.now);
    if (!redeemed) return tokenRefused(redeemed.error());

    workspace& target = **redeemed;
    // Computed once, so the exp claim and the session's own end come from the same moment.
    const auto expiresAt = call.now + state.settings.tokenLifetime;
    const auto accessToken =
        mintAccessToken(target.terms().id, state.settings.issuerOrigin, state.settings.apiOrigin + "/v1", expiresAt);
    if (!accessToken) return tokenAnswer(json::node::record({{"error", "server_error"}}), 500);
    // The session is registered before the answer is built, so the token is already known when the
    // client first presents it.
    state.workspaces.addSession(*accessToken, target, expiresAt);
    return tokenAnswer(json::node::record({{"access_token", *accessToken},
                                           {"token_type", "Bearer"},
                                           {"expires_in", static_cast<std::int64_t>(state.settings.tokenLifetime.count())}}),
                       200);
}

}  // namespace

// The handlers capture state by reference, so it must outlive the router.
void addIssuerRoutes(router& issuer, sandboxState& state) {
    // Parameters are the issuer's own business: it checks them itself and answers with a page.
    issuer.add({"GET", "/oauth/authorize", access::open, std::nullopt,
                [&state](const apiCall& call) { return authorize(state, call); }});
    issuer.add(
        {"GET", "/oauth/decide", access::open, std::nullopt, [&state](const apiCall& call) { return decide(state, call); }});
    // An empty list here, not nullopt as for the two pages: token reads its parameters from the
    // form body.
    issuer.add({"POST", "/oauth/token", access::open, std::vector<std::string>{},
                [&state](const apiCall& call) { return token(state, call); }});
}

}  // namespace brevanta::sandbox
