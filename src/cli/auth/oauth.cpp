#include "cli/auth/oauth.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "cli/auth/credentials.hpp"
#include "support/ascii.hpp"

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
    return support::equalsIgnoringASCIICase(exchange.TokenType, "bearer") && validOAuthToken(exchange.AccessToken.view()) &&
           exchange.ExpiresIn >= 1 && exchange.ExpiresIn <= maxLifetimeSeconds;
}

std::string base64url(std::string_view bytes) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        out += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t n = at(i) << 16;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
    } else if (rest == 2) {
        const std::uint32_t n = at(i) << 16 | at(i + 1) << 8;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
    }
    return out;
}

support::result<support::secret> randomOAuthSecret() {
    support::secret bytes;
    bytes.resize(secretBytes);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1) {
        return support::failure(std::string(insecureStart));
    }
    // base64url reserves its whole result up front: the text is never moved.
    return support::secret(base64url(bytes.view()));
}

support::result<std::string> oauthChallenge(std::string_view verifier) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        return support::failure(std::string(insecureStart));
    }
    return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), size));
}

std::string formEncode(std::vector<std::pair<std::string_view, std::string_view>> parameters) {
    std::ranges::stable_sort(parameters, {}, &std::pair<std::string_view, std::string_view>::first);
    // Three bytes for each encoded byte at most, and "=" and "&" around each value.
    std::size_t longest = 0;
    for (const auto& [name, value] : parameters) longest += 3 * (name.size() + value.size()) + 2;
    std::string out;
    out.reserve(longest);
    for (const auto& [name, value] : parameters) {
        if (!out.empty()) out += '&';
        support::appendFormEncoded(out, name);
        out += '=';
        support::appendFormEncoded(out, value);
    }
    return out;
}

std::string authorizationAddress(const oauthConfig& config, std::string_view challenge, std::string_view state) {
    std::string address = config.Issuer;
    address += "/oauth/authorize?";
    address += formEncode({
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
