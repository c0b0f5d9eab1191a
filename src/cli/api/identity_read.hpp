// Who a credential belongs to: the one read of "/v1/account" that API-key sign-in,
// browser sign-in and workspace verification share.
#pragma once

#include <string_view>

#include "cli/api/account_records.hpp"
#include "cli/api/request_credential.hpp"
#include "cli/app/app.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::cli {

// The identity record of the credential's workspace. A failed request keeps its own
// error; an answer without a record that carries an ID fails with `invalidMessage`,
// which each caller words for its user.
support::result<identity> readIdentity(const app& a, const support::contextRef& ctx, const requestCredential& credential,
                                       std::string_view invalidMessage);

}  // namespace brevanta::cli
