/*
 * Manages the credentials stored for a profile and registers the auth commands. A typed key goes
 * from app.readKey to readIdentity and, once accepted, into the credential store under keyService
 * and the profile's credential name. The browser session sits under the same name in
 * browserService, so login ends by deleting it and logout goes through both services. Both
 * functions finish by handing render a view and a document built from the same values.
 */
#include "cli/commands/auth.hpp"

#include "cli/api/identity_read.hpp"
#include "cli/auth/browser_login.hpp"
#include "cli/auth/credentials.hpp"
#include "cli/commands/account.hpp"
#include "cli/output/render.hpp"
#include "platform/core_dumps.hpp"
#include "platform/credential_store.hpp"

namespace brevanta::cli {

using support::json::node;

// The store is changed only after readIdentity has accepted the key, so a rejected key leaves the
// saved credentials as they were. Saving comes before deleting the browser session: if the save
// fails, the earlier sign-in is still there.
support::status login(const app& a, const support::contextRef& ctx) {
    // From the first typed byte until the key is saved.
    const platform::noCoreDumps guard;
    auto typed = a.readKey(a, ctx);
    if (!typed) return std::unexpected(typed.error());
    requestCredential credential;
    credential.key = std::move(*typed);
    const auto who = readIdentity(a, ctx, credential, invalidIdentityMessage);
    if (!who) return std::unexpected(who.error());

    const std::string name = credentialName(a);
    if (auto saved = a.credentials->Set(ctx, keyService, name, credential.key.view()); !saved) {
        // An error that storeCallEnded recognises goes back unchanged; others are replaced by a
        // fixed text.
        if (storeCallEnded(saved.error())) return saved;
        return support::failure("the key was validated but could not be saved. Use BREVANTA_API_KEY with the default profile");
    }
    // A saved browser session would mask the new key.
    if (auto cleared = a.credentials->Delete(ctx, browserService, name);
        !cleared && !cleared.error().contains(platform::credentialNotFound())) {
        // The key is already saved at this point, so the message has to report both the save and
        // the failed cleanup.
        if (storeCallEnded(cleared.error())) return cleared;
        return support::failure(
            "API key saved. The credential store could not clear the prior browser sign-in for this profile.");
    }

    const bool shadowed = environmentKeyShadows(a);
    view v = factView("Workspace key saved", {{"Profile", a.profile}, {"Account", who->Name.empty() ? who->ID : who->Name}});
    if (shadowed) v.footer.push_back("BREVANTA_API_KEY takes precedence over the saved default-profile key.");
    const node document = node::keyed({
        {"schema", authSchema},
        {"profile", a.profile},
        {"account", identityDocument(*who)},
        {"saved", true},
        {"environment_key_set", shadowed},
    });
    return render(a, document, v);
}

// Finding nothing to delete is no failure: with neither credential saved, removed stays false and
// the sign-out still succeeds.
support::status logout(const app& a, const support::contextRef& ctx) {
    const std::string name = credentialName(a);
    bool removed = false;
    for (const std::string_view service : {browserService, keyService}) {
        if (auto deleted = a.credentials->Delete(ctx, service, name); deleted) {
            removed = true;
        } else if (storeCallEnded(deleted.error())) {
            return deleted;
        } else if (!deleted.error().contains(platform::credentialNotFound())) {
            // A deletion made earlier in the loop is not undone: browserService may be cleared
            // when keyService fails.
            return support::failure("could not remove the local credential");
        }
    }

    const bool shadowed = environmentKeyShadows(a);
    view v = factView("Local sign-out",
                      {{"Profile", a.profile}, {"Status", removed ? "Removed saved credentials" : "No saved credentials"}});
    if (shadowed) v.footer.push_back("BREVANTA_API_KEY is still set in the environment.");
    const node document = node::keyed({
        {"schema", authSchema},
        {"profile", a.profile},
        {"removed", removed},
        {"environment_key_set", shadowed},
    });
    return render(a, document, v);
}

// The handlers keep a reference to the app, which must outlive the command tree.
commandNode authCommand(commandNode parent, app& a) {
    commandNode group = parent.group("auth", "Connect your workspace");
    group.command("browser", "Sign in with your Brevanta account in a browser",
                  [&a](const invocation& call) { return browserLogin(a, call.ctx()); });
    group.command("login", "Validate and save an existing API key",
                  [&a](const invocation& call) { return login(a, call.ctx()); });
    group.command("status", "Show the current key’s workspace",
                  [&a](const invocation& call) { return accountRead(a, call.ctx(), accountPath); });
    group.command("logout", "Remove the saved local credentials", [&a](const invocation& call) { return logout(a, call.ctx()); });
    return group;
}

}  // namespace brevanta::cli
