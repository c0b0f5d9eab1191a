// The checks one request to the sign-in callback listener must pass (method, target,
// Host, query and state) and the answer it gets, apart from the listener so that they
// can be tested and fuzzed on their own.
#pragma once

#include <optional>
#include <string_view>

#include "cli/auth/oauth_callback.hpp"
#include "net/loopback_server.hpp"

namespace brevanta::cli {

struct callbackVerdict {
    int status = 404;
    std::string_view text;
    // Only for a well-formed callback of this sign-in (status 200): its result.
    std::optional<oauthCallback> result;
};

// `authority` is what the Host header (or an absolute-form target) must name;
// `expectedState` the state the sign-in sent.
// Whether a raw (still escaped) path names the callback; an escaped slash never
// counts as a separator.
bool isCallbackPath(std::string_view rawPath);

callbackVerdict checkCallbackRequest(const net::loopbackRequest& request, std::string_view authority,
                                     std::string_view expectedState);

}  // namespace brevanta::cli
