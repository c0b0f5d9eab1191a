// The `account` commands (entitlements, usage, coverage) and the account read that
// `auth status` shares: one authenticated GET of a single-record page, a check of
// the record, and its view. JSON output is the response body as received.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/api/account_records.hpp"
#include "cli/api/api.hpp"
#include "cli/app/app.hpp"
#include "cli/commands/command_tree.hpp"
#include "cli/output/view.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::cli {

// The "account" group with its three commands.
commandNode accountCommand(commandNode parent, app& a);

// The action of an account command: the credential, the read, the view, the output.
support::status accountRead(const app& a, const support::contextRef& ctx, endpoint path);

// The checked record of an account answer as a view, its footer the coverage notes
// of the page's "missing" list.
support::result<view> accountView(endpoint path, std::string_view body);

// The views of single records.
view identityView(const identity& record);
view accessView(const accessRecord& record);
view usageView(const usageRecord& record);
view coverageView(const coverageRecord& record);

// The items joined with ", ", or "None" when that is empty.
std::string listed(const std::vector<std::string>& items);
// "true", "false", or empty when missing.
std::string optionalBool(const std::optional<bool>& flag);

}  // namespace brevanta::cli
