/*
 * Registers a help command that looks up its arguments in the command tree and writes the help of
 * the match, or returns an error that repeats the words.
 */
#include "cli/commands/help_command.hpp"

#include "cli/app/errors.hpp"

namespace brevanta::cli {

void addHelpCommand(commandNode parent, app& a) {
    parent
        .command("help", "Help about any command",
                 [&a](const invocation& call) -> support::status {
                     const commandData* topic = call.tree().find(call.arguments());
                     if (topic == nullptr) {
                         std::string words;
                         // Joins the words with single spaces and none in front, so "odds" and
                         // "foo" read "odds foo".
                         for (const auto& word : call.arguments()) words += (words.empty() ? "" : " ") + word;
                         return std::unexpected(
                             invalid("unknown help topic \"" + words + "\". Run brevanta --help to list the commands"));
                     }
                     return a.out->write(call.tree().help(*topic));
                 })
        .acceptsArguments("[command]");
}

}  // namespace brevanta::cli
