// The sandbox's sign-in issuer: the rules an authorization request must meet, the
// single-use codes bound to their PKCE challenge, and the access tokens it hands out.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/clock.hpp"

namespace brevanta::sandbox {

class workspace;

// The one client the issuer knows, and the loopback address it registered.
inline constexpr std::string_view cliClientID = "brevanta-cli";
inline constexpr std::string_view signInRedirect = "http://127.0.0.1:18447/oauth/callback";

// How the authorization page answers: it asks the person, or (for automated tests)
// approves or declines at once with a redirect.
enum class signInMode : std::uint8_t { ask, approve, decline };
std::optional<signInMode> parseSignInMode(std::string_view name);
std::span<const std::string_view> signInModeNames();

using formPairs = std::vector<std::pair<std::string, std::string>>;

// An authorization request whose every parameter passed.
struct authorizationRequest {
    std::string clientID;
    std::string redirect;
    std::string resource;
    std::string challenge;
    std::string scope;
    std::string state;
};

// Checks client_id, redirect_uri, response_type, code_challenge_method,
// code_challenge, resource (exactly `resource`), scope and state. The refusal names
// the fault; it is shown to the person and never sent to the redirect address.
std::expected<authorizationRequest, std::string> checkAuthorization(const formPairs& params, std::string_view resource);

// The request's parameters again, form-encoded, for the links of the approval page.
std::string authorizationQuery(const authorizationRequest& request);
// Where the browser goes once the person has answered.
std::string approvedLocation(const authorizationRequest& request, std::string_view code);
std::string declinedLocation(const authorizationRequest& request);

// The S256 challenge of a verifier: base64url of its SHA-256 digest.
std::string challengeOf(std::string_view verifier);
// 32 random bytes as base64url; nothing when the random source fails.
std::optional<std::string> randomSecret();

// An access token in three base64url segments: a header, claims naming the workspace,
// the audience and the expiry, and 32 random bytes in place of a signature.
std::optional<std::string> mintAccessToken(std::string_view workspaceID, std::string_view issuer, std::string_view audience,
                                           timestamp expiresAt);

// An OAuth error answer of the token endpoint ("invalid_grant", …).
struct tokenRefusal {
    std::string error;
    std::string description;
};

inline constexpr std::chrono::seconds codeLifetime{60};

// The codes handed out and not yet used.
class signInGrants {
public:
    // A fresh code for the approved request, valid for codeLifetime; nothing when the
    // random source fails.
    std::optional<std::string> issueCode(const authorizationRequest& request, workspace& target, timestamp now);

    // Checks a token request's form (grant type, client, code, redirect address,
    // resource, PKCE verifier) and gives the workspace the code was issued for. Any
    // request that names a known code uses it up, whether it passes or not.
    std::expected<workspace*, tokenRefusal> redeem(const formPairs& form, timestamp now);

private:
    struct grant {
        authorizationRequest request;
        workspace* target = nullptr;
        timestamp expiresAt;
    };
    std::mutex mutex_;
    std::map<std::string, grant, std::less<>> codes_;
};

}  // namespace brevanta::sandbox
