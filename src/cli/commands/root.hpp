// The command tree of brevanta: global options, the pre-run step that validates
// them, and the commands themselves.
#pragma once

#include "cli/app/app.hpp"
#include "cli/commands/command_tree.hpp"

namespace brevanta::cli {

// Builds the whole tree afresh, bound to this app: option defaults are written into
// the app at once.
commandTree root(app& a);

// Resolves the output format and colour; the first failing rule is a usage error.
support::status validateOptions(app& a);

}  // namespace brevanta::cli
