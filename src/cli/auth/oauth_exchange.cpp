#include "cli/auth/oauth.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "net/http_client.hpp"
#include "support/ascii.hpp"
#include "support/form_encoding.hpp"

namespace brevanta::cli {
namespace {

constexpr std::string_view requestNotBuilt = "Could not create token exchange request.";
constexpr std::string_view plainIssuer = "Sign-in issuer must use https: the authorization code is never sent over plain http.";
constexpr std::string_view exchangeFailed = "Could not complete token exchange. Start a fresh browser sign-in.";
constexpr std::string_view tokenRejected =
    "The sign-in issuer did not return a valid CLI access token. Start a fresh browser sign-in.";

// At most one byte more is read, which tells an oversized answer from one that fits.
constexpr std::size_t maxTokenBodyBytes = 65536;

// An address the HTTP client can be handed: an http(s) scheme, a host, nothing unprintable.
bool buildableAddress(std::string_view url) {
    if (std::ranges::any_of(url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
        return false;
    }
    for (const std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
        if (url.size() > scheme.size() && support::startsWithIgnoringASCIICase(url, scheme)) {
            const char first = url[scheme.size()];
            return first != '/' && first != '?' && first != '#';
        }
    }
    return false;
}

}  // namespace

support::result<oauthToken> exchangeOAuthCode(const app& a, const support::contextRef& ctx, std::string_view code,
                                              std::string_view verifier, const oauthConfig& config) {
    net::httpRequest request;
    request.method = "POST";
    request.url = config.Issuer + "/oauth/token";
    if (!a.http || !buildableAddress(request.url)) return support::failure(std::string(requestNotBuilt));
    // The build refuses such an issuer; the code and verifier stay off the wire all the same.
    if (!net::httpsAddress(request.url)) return support::failure(std::string(plainIssuer));
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.headers.set("Accept", "application/json");
    request.body = support::secret(support::formEncode({
        {"client_id", config.ClientID},
        {"code", code},
        {"code_verifier", verifier},
        {"grant_type", "authorization_code"},
        {"redirect_uri", config.Redirect},
        {"resource", config.Resource},
    }));

    const support::cancelScope timed = support::withTimeout(ctx, a.timeout);
    auto response = a.http->send(timed.ctx(), request, [](int) { return maxTokenBodyBytes; });
    if (!response) {
        // An interrupt or the deadline stays in the chain, so the exit code still tells them apart.
        if (auto reason = timed.ctx()->err())
            return std::unexpected(support::wrapWithMessage(*reason, std::string(exchangeFailed)));
        return support::failure(std::string(exchangeFailed));
    }

    const auto rejected = [] { return support::failure(std::string(tokenRejected)); };
    if (response->status != 200 || !response->bodyComplete || !response->body || response->body->size() > maxTokenBodyBytes) {
        return rejected();
    }
    const auto doc = support::json::document::parse(std::shared_ptr<const support::json::paddedText>(response->body));
    oauthExchange decoded;
    if (!doc || !decodeOAuthExchange(doc->root(), decoded) || !validOAuthExchange(decoded)) return rejected();
    return oauthToken{std::move(decoded.AccessToken), std::move(decoded.TokenType), decoded.ExpiresIn};
}

}  // namespace brevanta::cli
