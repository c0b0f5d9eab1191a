// The mapping of any failure to the process exit code, and how a failure is written
// to standard error: a problem as its block or JSON document, anything else as one line.
#pragma once

#include "cli/app/app.hpp"
#include "cli/app/errors.hpp"
#include "support/error.hpp"

namespace brevanta::cli {

int exitCode(const support::error& err);

// Writes the failure to `err` of the app; returns the write's own failure.
support::status writeError(const app& a, const support::error& err);

}  // namespace brevanta::cli
