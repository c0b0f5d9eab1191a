// `brevanta help [command]`: the help of any command by its words.
#pragma once

#include "cli/app/app.hpp"
#include "cli/commands/command_tree.hpp"

namespace brevanta::cli {

void addHelpCommand(commandNode parent, app& a);

}  // namespace brevanta::cli
