// `brevanta completion <shell>`: completion scripts generated from the command tree
// itself, so they list exactly the commands and options the program has.
#pragma once

#include <string>

#include "cli/app/app.hpp"
#include "cli/commands/command_tree.hpp"

namespace brevanta::cli {

std::string bashCompletion(const commandInfo& tree);
std::string zshCompletion(const commandInfo& tree);
std::string fishCompletion(const commandInfo& tree);
std::string powershellCompletion(const commandInfo& tree);

void addCompletionCommand(commandNode parent, app& a);

}  // namespace brevanta::cli
