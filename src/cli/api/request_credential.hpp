// The credential one request carries (an API key, a browser session, or nothing for
// the public paths), the saved form of a browser session, and the format checks a
// credential must pass before it is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/secret.hpp"
#include "support/time.hpp"

namespace brevanta::cli {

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

// The credential of a saved browser sign-in, usable only while it is well formed and
// unexpired at `now`; otherwise a sign-in failure (exit code 3) that says which.
support::result<requestCredential> savedSession(const support::secret& text, support::timestamp now);

bool validKey(std::string_view key);
bool validOAuthToken(std::string_view token);
bool lowerCaseUUID(std::string_view text);

}  // namespace brevanta::cli
