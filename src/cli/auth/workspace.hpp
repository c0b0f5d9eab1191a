// Which workspace the current credential belongs to, and whether it may be used:
// checked before the console opens, before the bare command's help and before the
// catalogue commands.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/app/app.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/time.hpp"

namespace brevanta::cli {

// True when the workspace exists and has not expired at `now`.
bool active(const std::shared_ptr<const verifiedWorkspace>& workspace, support::timestamp now);

// Asks the service who the current credential belongs to.
support::result<std::shared_ptr<const verifiedWorkspace>> verifyWorkspace(const app& a, const support::contextRef& ctx);

// Succeeds at once while the app's own workspace is active; verifies otherwise.
support::status requireWorkspace(const app& a, const support::contextRef& ctx);

}  // namespace brevanta::cli
