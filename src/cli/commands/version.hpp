// `brevanta version`: the build version as a view and a JSON document.
#pragma once

#include "cli/app/app.hpp"
#include "cli/commands/command_tree.hpp"

namespace brevanta::cli {

void addVersionCommand(commandNode parent, app& a);

}  // namespace brevanta::cli
