/*
 * Gives errors the exit code a process ends with, and prints them as one line of terminal-safe
 * text on the app's error stream.
 */
#include "cli/errors.hpp"

#include <memory>

#include "support/text.hpp"

namespace brevanta::cli {

support::error newCommandError(int code, std::string message) {
    return support::error(std::make_shared<commandError>(code, std::move(message)));
}

support::error invalid(std::string message) { return newCommandError(exit_code::usage, std::move(message)); }

int exitCode(const support::error& err) {
    // Tested first, so a cancellation wins even over a commandError with a code of its own.
    if (err.contains(support::canceled())) return exit_code::interrupted;
    if (const auto* command = err.find<commandError>()) return command->code();
    return exit_code::failure;
}

support::status writeError(const app& a, const support::error& err) {
    std::string line = support::terminalText(err.message());
    line += '\n';
    return a.err->write(line);
}

}  // namespace brevanta::cli
