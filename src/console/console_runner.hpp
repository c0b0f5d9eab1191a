// The command runner: the program's own commands run in place on a private copy of the
// app whose output goes to buffers; what they wrote comes back as one text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app/app.hpp"
#include "cli/auth/workspace.hpp"
#include "support/context.hpp"
#include "tui/command.hpp"

namespace brevanta::console {

// The message of a finished command: the workspace it ran under and what it wrote.
struct consoleResult {
    std::shared_ptr<const cli::verifiedWorkspace> workspace;
    std::string body;
};

// The global options every command the console starts receives.
std::vector<std::string> commonArgs(const cli::app& a);

// A task that runs `arguments` (with the console's options added) through the command
// tree on a copy of `a` under `workspace`, as wide as the result pane of a terminal
// `consoleWidth` cells wide, and yields consoleResult. `ctx` cancels it.
tui::command runCommand(const cli::app& a, std::shared_ptr<const cli::verifiedWorkspace> workspace, int consoleWidth,
                        support::contextRef ctx, std::vector<std::string> arguments);

// What a finished command shows: its output, then its error text after a blank line,
// both trimmed; a failure that wrote nothing shows its exit code.
std::string resultBody(std::string_view output, std::string_view errors, int code);

}  // namespace brevanta::console
