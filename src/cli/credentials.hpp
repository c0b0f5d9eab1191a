// Where credentials live (the environment and the credential store, one pair of
// entries per profile), the credential a request carries, and the single lookup
// every command uses to find the credential of the active profile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/app.hpp"
#include "net/http_client.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/secret.hpp"
#include "support/time.hpp"

namespace brevanta::cli {

inline constexpr std::string_view keyService = "io.brevanta.cli";
inline constexpr std::string_view browserService = "io.brevanta.cli.oauth";
// The environment variable of an API key: never handed on to another program.
inline constexpr std::string_view apiKeyVariable = "BREVANTA_API_KEY";

// A saved browser sign-in.
struct browserSession {
    support::secret AccessToken;
    std::string Workspace;
    std::optional<support::timestamp> ExpiresAt;
};

support::status decodeBrowserSession(support::json::value v, browserSession& out);
// The JSON text saved in the store: access_token, workspace, expires_at.
support::secret encodeBrowserSession(const browserSession& session);

// What one request carries: an API key, a browser session, or nothing (public paths).
struct requestCredential {
    support::secret key;
    browserSession browser;

    bool valid() const;
    // Sets the authentication headers, replacing earlier values.
    void apply(net::httpHeaders& headers) const;
    // The secret text to redact from diagnostics: the key, else the access token.
    std::string_view secret() const;
};

bool validKey(std::string_view key);
bool validOAuthToken(std::string_view token);
bool lowerCaseUUID(std::string_view text);

// The user name of both store entries: the API origin, "/" and the profile.
std::string credentialName(const app& a);

// The one shared "nobody signed in" error (exit code 3), compared by identity.
const support::error& notSignedIn();

// Environment key (default origin and profile only), then a saved browser session,
// then a saved API key, then notSignedIn. The end of `ctx` ends a store lookup that
// waits (an unlock prompt), and the error then carries it.
support::result<requestCredential> getCredential(const app& a, const support::contextRef& ctx);

// Whether a failure of the credential store came from the caller's context ending:
// such a failure travels on unchanged, so that an interrupt keeps its exit code.
bool storeCallEnded(const support::error& err);

}  // namespace brevanta::cli
