// The static welcome screen: what the bare command prints in table format when the
// full-screen console can't run.
#pragma once

#include "cli/app/app.hpp"
#include "support/error.hpp"

namespace brevanta::cli {

// Writes the welcome box to `out` of the app; returns the write's failure.
support::status welcome(const app& a);

}  // namespace brevanta::cli
