// The pieces of the browser sign-in: the configuration the service hands out and its
// checks, the PKCE secrets, the authorization address, and the exchange of the
// authorization code for an access token at the issuer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/app/app.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/secret.hpp"

namespace brevanta::cli {

inline constexpr std::string_view oauthRedirect = "http://127.0.0.1:18447/oauth/callback";

// The sign-in configuration served at "/v1/auth/cli".
struct oauthConfig {
    std::string Issuer;    // "issuer"
    std::string ClientID;  // "client_id"
    std::string Resource;  // "resource"
    std::string Redirect;  // "redirect_uri"
};

support::status decodeOAuthConfig(support::json::value v, oauthConfig& out);
// Issuer exactly `issuerOrigin`, a client ID passing validKey of at most 200 bytes,
// resource exactly `apiOrigin` + "/v1", redirect exactly oauthRedirect.
bool validOAuthConfig(const oauthConfig& config, std::string_view issuerOrigin, std::string_view apiOrigin);

// The issuer's token response.
struct oauthExchange {
    support::secret AccessToken;  // "access_token"
    std::string TokenType;        // "token_type"
    std::int64_t ExpiresIn = 0;   // "expires_in", seconds
};

support::status decodeOAuthExchange(support::json::value v, oauthExchange& out);
// A token passing validOAuthToken, type "bearer" in any case, a lifetime of 1 to 86400 s.
bool validOAuthExchange(const oauthExchange& exchange);

// 32 secure random bytes as unpadded base64url (43 characters). Fails with
// "Could not start browser sign-in securely.".
support::result<support::secret> randomOAuthSecret();
// The S256 challenge: unpadded base64url of the SHA-256 digest of the verifier's bytes.
// Fails, like randomOAuthSecret, when the digest cannot be computed.
support::result<std::string> oauthChallenge(std::string_view verifier);

// The issuer's "/oauth/authorize" address for this sign-in.
std::string authorizationAddress(const oauthConfig& config, std::string_view challenge, std::string_view state);

// A checked token response.
struct oauthToken {
    support::secret accessToken;
    std::string tokenType;
    std::int64_t expiresIn = 0;
};

// POSTs the code and verifier to the issuer's "/oauth/token" within the request
// time-out of `a`; no detail of a rejected answer reaches the error.
support::result<oauthToken> exchangeOAuthCode(const app& a, const support::contextRef& ctx, std::string_view code,
                                              std::string_view verifier, const oauthConfig& config);

}  // namespace brevanta::cli
