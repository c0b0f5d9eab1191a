// The `account` commands (entitlements, usage, coverage) and the account read that
// `auth status` shares: one authenticated GET of a single-record page, a check of
// the record, and its view. JSON output is the response body as received.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/account_records.hpp"
#include "cli/api.hpp"
#include "cli/app.hpp"
#include "cli/command_tree.hpp"
#include "cli/view.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::cli {

inline constexpr std::string_view accountPath = "/v1/account";
inline constexpr std::string_view entitlementsPath = "/v1/account/entitlements";
inline constexpr std::string_view usagePath = "/v1/account/usage";
inline constexpr std::string_view coveragePath = "/v1/account/coverage";

inline constexpr std::string_view invalidIdentityMessage = "the API returned an invalid account identity";
inline constexpr std::string_view invalidUsageMessage = "the API returned invalid usage counters";
inline constexpr std::string_view invalidCoverageMessage = "the API returned an invalid coverage report";
inline constexpr std::string_view invalidEntitlementsMessage = "the API returned invalid account entitlements";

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
