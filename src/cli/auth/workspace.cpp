/*
 * Decides whether the current credential belongs to a workspace that may be used now.
 * verifyWorkspace loads the credential, reads the identity from the service, checks status, saved
 * session and expiry, and returns a read-only record. requireWorkspace skips all that while the
 * app already holds an active one.
 */
#include "cli/auth/workspace.hpp"

#include "cli/api/identity_read.hpp"
#include "cli/app/errors.hpp"
#include "cli/auth/credentials.hpp"
#include "support/text.hpp"

namespace brevanta::cli {

// A missing expiry means no end. The limit is exclusive: at exactly `expiresAt` the workspace is
// no longer active.
bool active(const std::shared_ptr<const verifiedWorkspace>& workspace, support::timestamp now) {
    return workspace != nullptr && (!workspace->expiresAt || now < *workspace->expiresAt);
}

support::result<std::shared_ptr<const verifiedWorkspace>> verifyWorkspace(const app& a, const support::contextRef& ctx) {
    auto credential = getCredential(a, ctx);
    if (!credential) return std::unexpected(credential.error());
    const auto read = readIdentity(a, ctx, *credential, "Brevanta could not verify an active workspace.");
    if (!read) return std::unexpected(read.error());
    const identity& who = *read;

    // An empty status is accepted only in "local_operator" mode; other modes must report "active".
    const bool usable = who.Status == "active" || (who.Mode == "local_operator" && who.Status.empty());
    if (!usable) {
        return std::unexpected(
            newCommandError(exit_code::authentication, "this workspace is not active. Sign in to an active workspace"));
    }
    const browserSession& session = credential->browser;
    // Applies only when a browser token and a saved workspace ID are both present; then the ID and
    // the credential kind must match.
    if (!session.AccessToken.empty() && !session.Workspace.empty() &&
        (who.ID != session.Workspace || who.CredentialKind != "cli_oauth")) {
        return support::failure("The browser session does not match the saved workspace. Sign in again.");
    }

    auto workspace = std::make_shared<verifiedWorkspace>();
    workspace->name = support::terminalText(who.Name.empty() ? who.ID : who.Name);
    if (!session.AccessToken.empty()) workspace->expiresAt = session.ExpiresAt;
    // The session may have run out while the request was in flight.
    if (!active(workspace, a.now())) {
        return std::unexpected(newCommandError(exit_code::authentication, "browser sign-in expired. Run brevanta auth browser"));
    }
    return std::shared_ptr<const verifiedWorkspace>(std::move(workspace));
}

support::status requireWorkspace(const app& a, const support::contextRef& ctx) {
    if (active(a.workspace, a.now())) return {};
    // Only success matters here: the verified record is dropped, not stored in `a`.
    auto verified = verifyWorkspace(a, ctx);
    if (!verified) return std::unexpected(verified.error());
    return {};
}

}  // namespace brevanta::cli
