/*
 * Checks a sign-in request, binds a one-time code to it, and later trades that code for the
 * workspace it was issued for. A request has to pass checkAuthorization first; issueCode then
 * stores a copy of it under a random code, and redeem compares the token request with that copy.
 * The PKCE challenge kept in the copy ties the two ends together, since redeem hashes the verifier
 * with challengeOf and expects the same text. The code map is the only state here that changes,
 * and its mutex guards each access to it. Minting a token is a separate step that stores nothing,
 * so the caller has to register the result as a session.
 */
#include "service/issuer.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>

#include "support/ascii.hpp"
#include "support/crypto.hpp"
#include "support/form_encoding.hpp"
#include "support/json.hpp"

namespace brevanta::sandbox {
namespace {

using namespace std::chrono;

// Matched by index with modeValues below: a new mode needs its entry at the same position in both
// arrays. signInModeNames hands out a span over this array, which lives as long as the program.
constexpr std::array modeNames = {std::string_view("ask"), std::string_view("approve"), std::string_view("decline")};
constexpr std::array modeValues = {signInMode::ask, signInMode::approve, signInMode::decline};

// 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters without padding.
constexpr std::size_t challengeLength = 43;  // base64url of a SHA-256 digest
constexpr std::size_t maxStateBytes = 1024;
constexpr std::size_t minVerifierLength = 43;
constexpr std::size_t maxVerifierLength = 128;

bool base64urlChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
// The verifier's alphabet: it may also hold '.' and '~', which a base64url challenge never does.
bool unreservedChar(char c) { return base64urlChar(c) || c == '.' || c == '~'; }

// The single value of `name`; nothing when absent; an error when given twice.
std::expected<std::optional<std::string>, std::string> single(const formPairs& pairs, std::string_view name) {
    std::optional<std::string> found;
    for (const auto& [key, value] : pairs) {
        if (key != name) continue;
        if (found) return std::unexpected(fmt::format("{} is given more than once.", name));
        found = value;
    }
    return found;
}

// Takes one or more "profile" words with exactly one space between them. "profile profile" passes;
// "profile " fails, because the text left after the space is empty and is compared as a word too.
bool validScope(std::string_view scope) {
    if (scope.empty()) return false;
    while (true) {
        const auto space = scope.find(' ');
        if (scope.substr(0, space) != "profile") return false;
        if (space == std::string_view::npos) return true;
        scope.remove_prefix(space + 1);
    }
}

// Bytes above 0x7E fail whether char is signed or not: they are either negative, and so below
// 0x20, or too large. Control characters such as line breaks fail as well.
bool validState(std::string_view state) {
    return !state.empty() && state.size() <= maxStateBytes &&
           std::all_of(state.begin(), state.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

tokenRefusal refusal(std::string error, std::string description) { return {std::move(error), std::move(description)}; }

}  // namespace

std::optional<signInMode> parseSignInMode(std::string_view name) {
    for (std::size_t i = 0; i < modeNames.size(); ++i) {
        if (modeNames[i] == name) return modeValues[i];
    }
    return std::nullopt;
}
std::span<const std::string_view> signInModeNames() { return modeNames; }

std::expected<authorizationRequest, std::string> checkAuthorization(const formPairs& params, std::string_view resource) {
    authorizationRequest request;
    std::string responseType;
    std::string method;
    // client_id and redirect_uri first: until both are known good nothing may go to the redirect address.
    const std::pair<std::string_view, std::string*> wanted[] = {
        {"client_id", &request.clientID},
        {"redirect_uri", &request.redirect},
        {"response_type", &responseType},
        {"code_challenge_method", &method},
        {"code_challenge", &request.challenge},
        {"resource", &request.resource},
        {"scope", &request.scope},
        {"state", &request.state},
    };
    // Duplicates and gaps are refused before any value is compared, in the order of the table. A
    // parameter that is present but empty gets through this loop and fails its own check below.
    // Names outside the table are ignored.
    for (const auto& [name, into] : wanted) {
        auto value = single(params, name);
        if (!value) return std::unexpected(value.error());
        if (!*value) return std::unexpected(fmt::format("{} is missing.", name));
        *into = std::move(**value);
    }
    if (request.clientID != cliClientID) return std::unexpected(std::string("client_id names no client of this issuer."));
    if (request.redirect != signInRedirect) {
        return std::unexpected(std::string("redirect_uri is not the address registered for this client."));
    }
    if (responseType != "code") return std::unexpected(std::string("response_type must be code."));
    if (method != "S256") return std::unexpected(std::string("code_challenge_method must be S256."));
    if (request.challenge.size() != challengeLength ||
        !std::all_of(request.challenge.begin(), request.challenge.end(), base64urlChar)) {
        return std::unexpected(std::string("code_challenge must be the 43-character base64url SHA-256 digest of a verifier."));
    }
    if (request.resource != resource) return std::unexpected(fmt::format("resource must be {}.", resource));
    if (!validScope(request.scope)) return std::unexpected(std::string("scope must be profile."));
    if (!validState(request.state)) {
        return std::unexpected(fmt::format("state must be 1 to {} printable characters.", maxStateBytes));
    }
    return request;
}

// response_type and code_challenge_method are written as constants because the request doesn't
// keep them: checkAuthorization accepts no other values. The result, parsed again, therefore
// passes the same checks.
std::string authorizationQuery(const authorizationRequest& r) {
    return support::formEncode({{"client_id", r.clientID},
                                {"code_challenge", r.challenge},
                                {"code_challenge_method", "S256"},
                                {"redirect_uri", r.redirect},
                                {"resource", r.resource},
                                {"response_type", "code"},
                                {"scope", r.scope},
                                {"state", r.state}});
}

// The "?" can be appended directly because the accepted redirect address has no query of its own.
// The state goes back unchanged, so the client can match the answer to its request.
std::string approvedLocation(const authorizationRequest& r, std::string_view code) {
    return r.redirect + "?" + support::formEncode({{"code", code}, {"state", r.state}});
}

std::string declinedLocation(const authorizationRequest& r) {
    return r.redirect + "?" + support::formEncode({{"error", "access_denied"}, {"state", r.state}});
}

std::string challengeOf(std::string_view verifier) {
    const auto digest = support::sha256(verifier);
    // A failed digest gives an empty string, which can't equal a 43-character challenge, so redeem
    // refuses in that case.
    if (!digest) return {};
    return support::base64url(*digest);
}

std::optional<std::string> randomSecret() {
    const auto bytes = support::randomBytes(32);
    if (!bytes) return std::nullopt;
    return support::base64url(bytes->view());
}

// The random last segment makes two tokens differ even when their claims are the same, as for two
// sign-ins within one second.
std::optional<std::string> mintAccessToken(std::string_view workspaceID, std::string_view issuer, std::string_view audience,
                                           timestamp expiresAt) {
    auto signature = randomSecret();
    if (!signature) return std::nullopt;
    namespace json = support::json;
    const std::string header = json::toString(json::node::record({{"alg", "none"}, {"typ", "at+jwt"}}));
    const std::string claims = json::toString(json::node::record({
        {"iss", issuer},
        {"sub", workspaceID},
        {"aud", audience},
        {"client_id", cliClientID},
        {"scope", "profile"},
        {"exp", static_cast<std::int64_t>(floor<seconds>(expiresAt).time_since_epoch().count())},
    }));
    // exp counts whole seconds, rounded down: an expiry at 1000.7 s is written as 1000, so the
    // claim never names a later moment than expiresAt.
    return support::base64url(header) + "." + support::base64url(claims) + "." + *signature;
}

std::optional<std::string> signInGrants::issueCode(const authorizationRequest& request, workspace& target, timestamp now) {
    auto code = randomSecret();
    if (!code) return std::nullopt;
    std::scoped_lock lock(mutex_);
    // Codes that were never redeemed are swept out here, on each new issue, so abandoned sign-ins
    // don't pile up in the map.
    std::erase_if(codes_, [&](const auto& entry) { return now >= entry.second.expiresAt; });
    // Only a pointer to the workspace is kept, so it must outlive the grant. A code issued at 100
    // s works until just before 160 s and is refused at 160 s exactly.
    codes_[*code] = grant{request, &target, now + codeLifetime};
    return code;
}

std::expected<workspace*, tokenRefusal> signInGrants::redeem(const formPairs& form, timestamp now) {
    std::optional<std::string> fields[6];
    const std::string_view names[6] = {"grant_type", "client_id", "code", "redirect_uri", "resource", "code_verifier"};
    // Absent fields stay empty for the checks below; a repeated one is refused here. The names
    // must keep the order of the structured binding that follows, which takes the fields by
    // position.
    for (std::size_t i = 0; i < 6; ++i) {
        auto value = single(form, names[i]);
        if (!value) return std::unexpected(refusal("invalid_request", value.error()));
        fields[i] = std::move(*value);
    }
    const auto& [grantType, clientID, code, redirect, resource, verifier] = fields;
    if (!grantType) return std::unexpected(refusal("invalid_request", "grant_type is missing."));
    if (*grantType != "authorization_code") {
        return std::unexpected(refusal("unsupported_grant_type", "Only the authorization_code grant is served."));
    }
    // An empty optional never equals a value, so a missing client_id is refused here too, and the
    // dereference further down relies on that. The redirect_uri and resource comparisons treat a
    // missing field the same way.
    if (clientID != cliClientID) return std::unexpected(refusal("invalid_client", "client_id names no client of this issuer."));
    if (!code) return std::unexpected(refusal("invalid_request", "code is missing."));

    grant found;
    {
        // Lookup and removal happen under one lock, so of two simultaneous requests with the same
        // code only one gets the grant. The remaining checks work on the moved-out grant without
        // the lock, and a failure there doesn't put the code back.
        std::scoped_lock lock(mutex_);
        const auto entry = codes_.find(*code);
        if (entry == codes_.end() || now >= entry->second.expiresAt) {
            if (entry != codes_.end()) codes_.erase(entry);
            return std::unexpected(refusal("invalid_grant", "The authorization code is unknown, used or expired."));
        }
        found = std::move(entry->second);
        codes_.erase(entry);
    }
    if (found.request.clientID != *clientID) {
        return std::unexpected(refusal("invalid_grant", "The code was issued to another client."));
    }
    if (redirect != found.request.redirect) {
        return std::unexpected(refusal("invalid_grant", "redirect_uri differs from the authorization request's."));
    }
    if (resource != found.request.resource) {
        return std::unexpected(refusal("invalid_target", "resource differs from the authorization request's."));
    }
    // The shape is tested first, so that a missing verifier is never dereferenced and only 43 to
    // 128 allowed characters are hashed.
    const bool verifierShaped = verifier && verifier->size() >= minVerifierLength && verifier->size() <= maxVerifierLength &&
                                std::all_of(verifier->begin(), verifier->end(), unreservedChar);
    if (!verifierShaped || !support::constantTimeEqual(challengeOf(*verifier), found.request.challenge)) {
        return std::unexpected(refusal("invalid_grant", "code_verifier does not match the code challenge."));
    }
    return found.target;
}

}  // namespace brevanta::sandbox
