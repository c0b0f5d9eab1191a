/*
 * Wraps an exit code and message in a commandError node, so the code travels inside the ordinary
 * error.
 */
#include "cli/app/errors.hpp"

#include <memory>

namespace brevanta::cli {

support::error newCommandError(int code, std::string message) {
    return support::error(std::make_shared<commandError>(code, std::move(message)));
}

support::error invalid(std::string message) { return newCommandError(exit_code::usage, std::move(message)); }

}  // namespace brevanta::cli
