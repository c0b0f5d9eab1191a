// Failures that carry their own exit code, and the exit codes of the program.
#pragma once

#include <string>

#include "support/error.hpp"

namespace brevanta::cli {

// Its text is the message alone; code 2 marks usage errors, 3 sign-in failures.
class commandError final : public support::errorNode {
public:
    commandError(int code, std::string message) : code_(code), message_(std::move(message)) {}
    std::string message() const override { return message_; }
    int code() const noexcept { return code_; }

private:
    int code_;
    std::string message_;
};

support::error newCommandError(int code, std::string message);
// A usage error: exit code 2.
support::error invalid(std::string message);

namespace exit_code {
inline constexpr int success = 0;
inline constexpr int usage = 2;
inline constexpr int authentication = 3;
inline constexpr int credits = 4;
inline constexpr int apiProblem = 5;
inline constexpr int failure = 6;
inline constexpr int interrupted = 130;
}  // namespace exit_code

}  // namespace brevanta::cli
