// Where credentials live (the environment and the credential store, one pair of
// entries per profile), and the single lookup every command uses to find the
// credential of the active profile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/api/request_credential.hpp"
#include "cli/app/app.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::cli {

inline constexpr std::string_view keyService = "io.brevanta.cli";
inline constexpr std::string_view browserService = "io.brevanta.cli.oauth";
// The environment variable of an API key: never handed on to another program.
inline constexpr std::string_view apiKeyVariable = "BREVANTA_API_KEY";

// The user name of both store entries: the API origin, "/" and the profile.
std::string credentialName(const app& a);

// The one shared "nobody signed in" error (exit code 3), compared by identity.
const support::error& notSignedIn();

// Environment key (default origin and profile only), then a saved browser session,
// then a saved API key, then notSignedIn. The end of `ctx` ends a store lookup that
// waits (an unlock prompt), and the error then carries it.
support::result<requestCredential> getCredential(const app& a, const support::contextRef& ctx);

// Whether a failure of the credential store came from the caller's context ending:
// such a failure travels on unchanged, so that an interrupt keeps its exit code.
bool storeCallEnded(const support::error& err);

// Whether BREVANTA_API_KEY takes precedence over what a sign-in saves: only the
// profile decides, the variable is read for the default profile alone.
bool environmentKeyShadows(const app& a);

}  // namespace brevanta::cli
