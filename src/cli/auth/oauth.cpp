/*
 * Decodes and checks the sign-in configuration and the issuer's token answer, and makes the
 * one-time values a sign-in needs. Decoding only fills a struct; the matching valid function must
 * pass before its fields are used. The verifier stays with the caller, while oauthChallenge
 * derives the digest that authorizationAddress puts in the browser's link. The functions share no
 * state.
 */
#include "cli/auth/oauth.hpp"

#include <algorithm>
#include <cstddef>

#include "cli/auth/credentials.hpp"
#include "support/ascii.hpp"
#include "support/crypto.hpp"
#include "support/form_encoding.hpp"

namespace brevanta::cli {
namespace {

constexpr std::string_view insecureStart = "Could not start browser sign-in securely.";

constexpr std::size_t secretBytes = 32;
constexpr std::size_t maxClientIDBytes = 200;
constexpr std::int64_t maxLifetimeSeconds = 86400;

}  // namespace

support::status decodeOAuthConfig(support::json::value v, oauthConfig& out) {
    return support::json::objectReader(v)
        .text("issuer", out.Issuer)
        .text("client_id", out.ClientID)
        .text("resource", out.Resource)
        .text("redirect_uri", out.Redirect)
        .finish();
}

bool validOAuthConfig(const oauthConfig& config, std::string_view issuerOrigin, std::string_view apiOrigin) {
    // The 3 is the length of "/v1". With the size fixed, prefix and suffix must meet exactly: a
    // 20-byte origin needs a 23-byte resource, so the origin followed by "/other/v1" fails
    // although both ends match.
    const bool resourceMatches = config.Resource.size() == apiOrigin.size() + 3 && config.Resource.starts_with(apiOrigin) &&
                                 config.Resource.ends_with("/v1");
    return config.Issuer == issuerOrigin && validKey(config.ClientID) && config.ClientID.size() <= maxClientIDBytes &&
           resourceMatches && config.Redirect == oauthRedirect;
}

support::status decodeOAuthExchange(support::json::value v, oauthExchange& out) {
    return support::json::objectReader(v)
        .text("access_token", out.AccessToken)
        .text("token_type", out.TokenType)
        .integer("expires_in", out.ExpiresIn)
        .finish();
}

bool validOAuthExchange(const oauthExchange& exchange) {
    // Both bounds are inclusive: 86400 passes, while 86401 and the field's default of 0 fail.
    return support::equalsIgnoringASCIICase(exchange.TokenType, "bearer") && validOAuthToken(exchange.AccessToken.view()) &&
           exchange.ExpiresIn >= 1 && exchange.ExpiresIn <= maxLifetimeSeconds;
}

support::result<support::secret> randomOAuthSecret() {
    const auto bytes = support::randomBytes(secretBytes);
    if (!bytes) return support::failure(std::string(insecureStart));
    // base64url reserves its whole result up front: the text is never moved.
    return support::secret(support::base64url(bytes->view()));
}

support::result<std::string> oauthChallenge(std::string_view verifier) {
    // The hash covers the verifier's text as sent later, not the random bytes that text encodes.
    const auto digest = support::sha256(verifier);
    if (!digest) return support::failure(std::string(insecureStart));
    return support::base64url(*digest);
}

std::string authorizationAddress(const oauthConfig& config, std::string_view challenge, std::string_view state) {
    std::string address = config.Issuer;
    address += "/oauth/authorize?";
    // formEncode gets raw values; encoding one beforehand would encode it twice.
    address += support::formEncode({
        {"client_id", config.ClientID},
        {"code_challenge", challenge},
        {"code_challenge_method", "S256"},
        {"redirect_uri", config.Redirect},
        {"resource", config.Resource},
        {"response_type", "code"},
        {"scope", "profile"},
        {"state", state},
    });
    return address;
}

}  // namespace brevanta::cli
