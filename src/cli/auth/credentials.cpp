/*
 * Finds the credential for the active profile. getCredential tries the environment key, then the
 * saved browser session, then the saved API key, and moves on only when a source has nothing. A
 * source that holds something unusable ends the search with an error, so a broken credential is
 * never silently replaced by another.
 */
#include "cli/auth/credentials.hpp"

#include "cli/app/errors.hpp"
#include "platform/credential_store.hpp"

namespace brevanta::cli {
namespace {

constexpr std::string_view environmentKey = apiKeyVariable;
constexpr std::string_view storeUnavailable = "credential store unavailable. Use BREVANTA_API_KEY with the default profile";

support::result<requestCredential> signInFailure(std::string message) {
    return std::unexpected(newCommandError(exit_code::authentication, std::move(message)));
}

}  // namespace

// Origin is part of the name, so profile "default" on two origins has separate entries.
std::string credentialName(const app& a) { return a.origin + "/" + a.profile; }

const support::error& notSignedIn() {
    // Built once on first use; later calls return the same object, which comparison by identity
    // depends on.
    static const support::error shared = newCommandError(
        exit_code::authentication, "sign in with brevanta auth browser, or connect an API key with brevanta auth login");
    return shared;
}

bool storeCallEnded(const support::error& err) {
    return err.contains(support::canceled()) || err.contains(support::deadlineExceeded());
}

bool environmentKeyShadows(const app& a) {
    // The variable's text is a key: taken over, so that its copy is zeroed too.
    return a.profile == "default" && !support::secret(a.getenv("BREVANTA_API_KEY")).empty();
}

support::result<requestCredential> getCredential(const app& a, const support::contextRef& ctx) {
    if (a.origin == a.defaultOrigin && a.profile == "default") {
        support::secret key = a.getenv(environmentKey);
        if (!key.empty()) {
            // A malformed variable stops here and does not fall back to the store.
            if (!validKey(key.view())) return signInFailure("BREVANTA_API_KEY is invalid");
            requestCredential credential;
            credential.key = std::move(key);
            return credential;
        }
    }

    const std::string name = credentialName(a);
    if (auto session = a.credentials->Get(ctx, browserService, name)) {
        // Whatever savedSession decides is final: an expired session is reported even if an API
        // key is also saved.
        return savedSession(*session, a.now());
    } else if (storeCallEnded(session.error())) {
        return std::unexpected(session.error());
    } else if (!session.error().contains(platform::credentialNotFound())) {
        return support::failure(std::string(storeUnavailable));
    }

    auto stored = a.credentials->Get(ctx, keyService, name);
    if (!stored) {
        if (stored.error().contains(platform::credentialNotFound())) return std::unexpected(notSignedIn());
        if (storeCallEnded(stored.error())) return std::unexpected(stored.error());
        return support::failure(std::string(storeUnavailable));
    }
    if (!validKey(stored->view())) return signInFailure("stored API key is invalid. Run brevanta auth login");
    requestCredential credential;
    credential.key = std::move(*stored);
    return credential;
}

}  // namespace brevanta::cli
