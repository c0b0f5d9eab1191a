// The `auth` commands: connect a workspace API key to a profile (`login`), show whose
// workspace the current credential belongs to (`status`) and remove the profile's
// saved credentials (`logout`). Their documents share the schema of browser sign-in.
#pragma once

#include <string_view>

#include "cli/app.hpp"
#include "cli/command_tree.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::cli {

inline constexpr std::string_view authSchema = "brevanta.cli.auth.v1";

// The "auth" group and its commands.
commandNode authCommand(commandNode parent, app& a);

// Reads a key through app.readKey, proves it against the service and saves it.
support::status login(const app& a, const support::contextRef& ctx);

// Removes both saved credentials of the profile; makes no request.
support::status logout(const app& a, const support::contextRef& ctx);

// Whether BREVANTA_API_KEY takes precedence over what a sign-in saves: only the
// profile decides, the variable is read for the default profile alone.
bool environmentKeyShadows(const app& a);

}  // namespace brevanta::cli
