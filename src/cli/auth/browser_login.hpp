// `brevanta auth browser`: signs a profile in through the user's browser (authorization
// code with PKCE and a one-shot loopback callback), verifies the workspace the token
// belongs to and saves the session.
#pragma once

#include <string_view>

#include "cli/app/app.hpp"
#include "support/context.hpp"
#include "support/error.hpp"

namespace brevanta::cli {

// The schema of the documents of the auth commands.
inline constexpr std::string_view authSchema = "brevanta.cli.auth.v1";

support::status browserLogin(const app& a, const support::contextRef& ctx);

}  // namespace brevanta::cli
