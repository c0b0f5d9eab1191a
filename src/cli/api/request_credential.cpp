/*
 * Checks a request's credential, an API key or a browser session, and writes it into the request
 * headers. A saved session comes in through savedSession, which decodes the JSON that
 * encodeBrowserSession writes and refuses a malformed or expired one. valid and apply are separate
 * steps: apply doesn't check, so call valid first on a credential from elsewhere.
 */
#include "cli/api/request_credential.hpp"

#include <algorithm>
#include <cstddef>

#include "cli/app/errors.hpp"

namespace brevanta::cli {
namespace {

constexpr std::size_t maxKeyBytes = 512;
constexpr std::size_t maxTokenBytes = 8192;

bool base64urlByte(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool lowerHexByte(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

support::status decodeBrowserSession(support::json::value v, browserSession& out) {
    return support::json::objectReader(v)
        .text("access_token", out.AccessToken)
        .text("workspace", out.Workspace)
        .time("expires_at", out.ExpiresAt)
        .finish();
}

support::secret encodeBrowserSession(const browserSession& session) {
    // No expiry is written as the zero time, which reads back as no expiry.
    const std::string expires = session.ExpiresAt ? support::utc(session.ExpiresAt) : std::string("0001-01-01T00:00:00Z");
    // Room for every byte escaped at its longest, so that the text never moves and
    // leaves a copy of the token behind.
    constexpr std::size_t longestEscape = 6;
    std::string text;
    // The fixed text and the three pairs of quotes take 50 bytes, within the 64. A 100-byte token,
    // a 36-byte workspace and a 20-byte time reserve 64 + 6 * 156 = 1000.
    text.reserve(64 + longestEscape * (session.AccessToken.size() + session.Workspace.size() + expires.size()));
    text += R"({"access_token":)";
    support::json::appendString(text, session.AccessToken.view());
    text += R"(,"workspace":)";
    support::json::appendString(text, session.Workspace);
    text += R"(,"expires_at":)";
    support::json::appendString(text, expires);
    text += '}';
    return support::secret(std::move(text));
}

// A token and a key together are refused. The workspace may be empty here, though savedSession
// requires one. With neither token nor key, validKey fails on the empty key.
bool requestCredential::valid() const {
    if (!browser.AccessToken.empty()) {
        return key.empty() && validOAuthToken(browser.AccessToken.view()) &&
               (browser.Workspace.empty() || lowerCaseUUID(browser.Workspace));
    }
    return validKey(key.view());
}

void requestCredential::apply(net::httpHeaders& headers) const {
    if (!browser.AccessToken.empty()) {
        constexpr std::string_view scheme = "Bearer ";
        support::secret authorization;
        // Reserved up front so that appending the token doesn't reallocate the buffer.
        authorization.reserve(scheme.size() + browser.AccessToken.size());
        authorization.append(scheme).append(browser.AccessToken.view());
        headers.setSecret("Authorization", std::move(authorization));
        headers.set("X-Brevanta-CLI-OAuth", "1");
        if (!browser.Workspace.empty()) headers.set("X-Brevanta-CLI-Workspace", browser.Workspace);
    } else if (!key.empty()) {
        headers.setSecret("X-API-Key", key);
    }
}

// A valid credential holds just one of the two. The view borrows from this object, so it must not
// outlive it.
std::string_view requestCredential::secret() const { return key.empty() ? browser.AccessToken.view() : key.view(); }

support::result<requestCredential> savedSession(const support::secret& text, support::timestamp now) {
    const auto refused = [](std::string message) {
        return std::unexpected(newCommandError(exit_code::authentication, std::move(message)));
    };
    browserSession session;
    const auto doc = support::json::document::parse(text.view());
    const bool wellFormed = doc.has_value() && decodeBrowserSession(doc->root(), session).has_value() &&
                            validOAuthToken(session.AccessToken.view()) && lowerCaseUUID(session.Workspace);
    if (!wellFormed) return refused("saved browser sign-in is invalid. Run brevanta auth browser");
    // A session without an expiry is refused like an expired one, and so is one that expires
    // exactly at now.
    if (!session.ExpiresAt || !(now < *session.ExpiresAt)) return refused("browser sign-in expired. Run brevanta auth browser");
    requestCredential credential;
    credential.browser = std::move(session);
    return credential;
}

// The range '!' to '~' leaves out spaces, control characters and non-ASCII bytes, so a key can't
// break a header line.
bool validKey(std::string_view key) {
    return !key.empty() && key.size() <= maxKeyBytes && std::ranges::all_of(key, [](char c) { return c >= '!' && c <= '~'; });
}

// Checks the shape alone, not a signature: "a.b.c" passes, "a.b" has too few segments, and "a..c"
// and "a.b.c." fail on an empty one.
bool validOAuthToken(std::string_view token) {
    if (token.size() > maxTokenBytes) return false;
    int segments = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = token.find('.', start);
        const std::string_view segment =
            token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (segment.empty() || !std::ranges::all_of(segment, base64urlByte)) return false;
        ++segments;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return segments == 3;
}

bool lowerCaseUUID(std::string_view text) {
    static constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
    std::size_t pos = 0;
    for (std::size_t g = 0; g < std::size(groups); ++g) {
        if (g > 0) {
            if (pos >= text.size() || text[pos] != '-') return false;
            ++pos;
        }
        // pos is at most text.size() here, so the subtraction can't wrap. A full match is 32
        // digits and 4 hyphens, 36 bytes.
        if (text.size() - pos < groups[g]) return false;
        if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(pos),
                         text.begin() + static_cast<std::ptrdiff_t>(pos + groups[g]), lowerHexByte)) {
            return false;
        }
        pos += groups[g];
    }
    return pos == text.size();
}

}  // namespace brevanta::cli
