// The `auth` commands: connect a workspace API key to a profile (`login`), show whose
// workspace the current credential belongs to (`status`) and remove the profile's
// saved credentials (`logout`). Their documents share the schema of browser sign-in.
#pragma once

#include "cli/app/app.hpp"
#include "cli/commands/command_tree.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::cli {

// The "auth" group and its commands.
commandNode authCommand(commandNode parent, app& a);

// Reads a key through app.readKey, proves it against the service and saves it.
support::status login(const app& a, const support::contextRef& ctx);

// Removes both saved credentials of the profile; makes no request.
support::status logout(const app& a, const support::contextRef& ctx);

}  // namespace brevanta::cli
