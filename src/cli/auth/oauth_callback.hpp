// The one-shot loopback listener that receives the result of a browser sign-in:
// it checks every callback, accepts exactly one valid result and hands it over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/context.hpp"
#include "support/error.hpp"
#include "support/secret.hpp"

namespace brevanta::cli {

inline constexpr std::string_view oauthCallbackPath = "/oauth/callback";

// What the listener hands to the waiting sign-in; a declined result carries no code.
struct oauthCallback {
    support::secret code;
    bool denied = false;
};

// The listening address taken from a redirect address.
struct callbackAddress {
    std::string host;  // "127.0.0.1"
    std::uint16_t port = 0;
    std::string authority;  // host and port as written, what the Host header must say
};

// Accepts only "http://127.0.0.1:<port>/oauth/callback" (no user information, query
// or fragment); fails with "Invalid browser sign-in callback.".
support::result<callbackAddress> parseRedirectAddress(std::string_view redirect);

// Listens at the redirect address, calls `open` once connections are accepted, and
// returns the code of the first valid callback. Ends with the context's own error,
// a commandError (exit code 3) when the user declined, or a plain error when the
// address is malformed, the port is taken or the listener stopped.
support::result<support::secret> waitForOAuthCode(const support::contextRef& ctx, std::string_view redirect,
                                                  std::string_view expectedState, const std::function<void()>& open);

}  // namespace brevanta::cli
