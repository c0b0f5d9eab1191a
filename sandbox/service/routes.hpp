// The route groups of the sandbox, one file each.
#pragma once

#include "service/router.hpp"
#include "service/sandbox_state.hpp"

namespace brevanta::sandbox {

// "/v1/account" and its records.
void addAccountRoutes(router& api, sandboxState& state);
// "/v1/fixtures" and "/v1/odds".
void addDataRoutes(router& api, sandboxState& state);
// "/catalogue/v1" and "/v1/auth/cli": no credential.
void addPublicRoutes(router& api, sandboxState& state);
// "/v1/ws": the odds stream, a WebSocket.
void addStreamRoutes(router& api, sandboxState& state);
// The sign-in issuer's origin: "/oauth/authorize", "/oauth/decide" and "/oauth/token".
void addIssuerRoutes(router& issuer, sandboxState& state);
// The web origin: the API keys page.
void addWebRoutes(router& web, sandboxState& state);

}  // namespace brevanta::sandbox
