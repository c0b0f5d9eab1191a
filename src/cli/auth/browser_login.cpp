#include "cli/auth/browser_login.hpp"

#include <chrono>

#include "cli/api/account_records.hpp"
#include "cli/api/api.hpp"
#include "cli/api/identity_read.hpp"
#include "cli/auth/credentials.hpp"
#include "cli/auth/oauth.hpp"
#include "cli/auth/oauth_callback.hpp"
#include "cli/output/render.hpp"
#include "platform/browser.hpp"
#include "platform/core_dumps.hpp"
#include "platform/credential_store.hpp"

namespace brevanta::cli {
namespace {

using namespace std::chrono_literals;
using support::json::node;

constexpr std::string_view configurationPath = "/v1/auth/cli";
// The whole sign-in after the configuration check.
constexpr auto signInLimit = 240s;

// The sign-in configuration, fetched without a credential and checked in full before
// anything is opened or listened on.
support::result<oauthConfig> fetchConfiguration(const app& a, const support::contextRef& ctx) {
    auto response = get(a, ctx, configurationPath, {}, requestCredential{});
    if (!response) {
        // One plain sentence whatever the cause: a problem answer must not turn into its
        // own block and exit code here. Only an interrupt keeps its exit code.
        std::string unavailable = "Browser sign-in is unavailable on the gateway. Use brevanta auth login to connect an API key.";
        if (response.error().contains(support::canceled())) {
            return std::unexpected(support::wrapWithMessage(support::canceled(), std::move(unavailable)));
        }
        return support::failure(std::move(unavailable));
    }
    oauthConfig config;
    const auto document = support::json::document::parse(response->text());
    if (!document || !decodeOAuthConfig(document->root(), config) || !validOAuthConfig(config, a.issuerOrigin, a.origin)) {
        return support::failure("The gateway returned an invalid browser sign-in configuration.");
    }
    return config;
}

// Opens the authorization address, or shows it when no browser could be started.
std::function<void()> openAction(const app& a, const support::contextRef& ctx, const std::string& address) {
    return [&a, ctx, address] {
        (void)a.err->write("Finish signing in and approving Brevanta CLI in your browser.\n");
        // The browser may run for days after the sign-in: it gets no key.
        constexpr std::string_view withheld[] = {apiKeyVariable};
        if (!platform::openBrowser(ctx, address, withheld)) {
            (void)a.err->write("Open this address in your browser:\n" + address + "\n");
        }
    };
}

// The access token of this sign-in: PKCE secrets, the browser, the callback's code
// and its exchange at the issuer, all within `timed` (the sign-in's four minutes);
// `ctx` tells whether the caller ended it rather than the clock.
support::result<requestCredential> signInToken(const app& a, const support::contextRef& ctx, const support::contextRef& timed,
                                               const oauthConfig& config) {
    auto verifier = randomOAuthSecret();
    if (!verifier) return std::unexpected(verifier.error());
    auto state = randomOAuthSecret();
    if (!state) return std::unexpected(state.error());
    auto challenge = oauthChallenge(verifier->view());
    if (!challenge) return std::unexpected(challenge.error());
    const std::string address = authorizationAddress(config, *challenge, state->view());

    auto code = waitForOAuthCode(timed, config.Redirect, state->view(), openAction(a, timed, address));
    if (!code) {
        // "context deadline exceeded" alone would not tell the user what ran out.
        if (code.error().contains(support::deadlineExceeded()) && !ctx->done()) {
            return std::unexpected(support::wrapWithMessage(
                code.error(), "Browser sign-in timed out after 4 minutes. Run brevanta auth browser to start again."));
        }
        return std::unexpected(code.error());
    }
    auto token = exchangeOAuthCode(a, timed, code->view(), verifier->view(), config);
    if (!token) return std::unexpected(token.error());

    requestCredential credential;
    credential.browser.AccessToken = std::move(token->accessToken);
    credential.browser.ExpiresAt = a.now() + std::chrono::seconds(token->expiresIn);
    return credential;
}

// The workspace the new token belongs to: it must be a browser sign-in's.
support::result<identity> verifySignIn(const app& a, const support::contextRef& ctx, const requestCredential& credential) {
    constexpr std::string_view noWorkspace = "The gateway returned no valid workspace for this sign-in.";
    auto who = readIdentity(a, ctx, credential, noWorkspace);
    if (!who) return std::unexpected(who.error());
    if (!lowerCaseUUID(who->ID) || who->CredentialKind != "cli_oauth") return support::failure(std::string(noWorkspace));
    return who;
}

support::status saveSession(const app& a, const support::contextRef& ctx, const browserSession& session) {
    const auto stored = a.credentials->Set(ctx, browserService, credentialName(a), encodeBrowserSession(session).view());
    if (!stored && storeCallEnded(stored.error())) return stored;
    if (!stored) return support::failure("Workspace verified, but the system credential store could not save the session.");
    return {};
}

support::status showConnected(const app& a, const identity& who, const browserSession& session) {
    const std::string expires = support::utc(session.ExpiresAt);
    view v =
        factView("Workspace connected",
                 {{"Account", who.Name.empty() ? who.ID : who.Name}, {"Profile", a.profile}, {"Sign-in expires (UTC)", expires}});
    if (environmentKeyShadows(a)) v.footer.push_back("BREVANTA_API_KEY takes precedence for the default profile.");
    const node document = node::keyed({
        {"account", identityDocument(who)},
        {"connected", true},
        {"expires_at", expires},
        {"profile", a.profile},
        {"schema", authSchema},
    });
    return render(a, document, v);
}

}  // namespace

support::status browserLogin(const app& a, const support::contextRef& ctx) {
    auto config = fetchConfiguration(a, ctx);
    if (!config) return std::unexpected(config.error());

    const support::cancelScope timed = support::withTimeout(ctx, signInLimit);
    // From the first secret drawn until the session is saved.
    const platform::noCoreDumps guard;
    auto credential = signInToken(a, ctx, timed.ctx(), *config);
    if (!credential) return std::unexpected(credential.error());
    const auto who = verifySignIn(a, timed.ctx(), *credential);
    if (!who) return std::unexpected(who.error());
    credential->browser.Workspace = who->ID;
    if (auto saved = saveSession(a, timed.ctx(), credential->browser); !saved) return saved;
    return showConnected(a, *who, credential->browser);
}

}  // namespace brevanta::cli
