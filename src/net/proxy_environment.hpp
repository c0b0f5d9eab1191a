// Which proxy a connection to an https address goes through, chosen from the
// environment the way libcurl chooses it, so that the WebSocket goes where the HTTP
// requests go.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/secret.hpp"

namespace brevanta::net {

// The host (without brackets) and the port, when given, of "host", "host:port",
// "[v6 address]" or "[v6 address]:port"; `what` names the address in the errors.
struct hostAndPort {
    std::string host;
    std::optional<std::uint16_t> port;
};
support::result<hostAndPort> splitAuthority(std::string_view authority, std::string_view what);

// Environment lookup: empty string when unset.
using environment = std::function<std::string(std::string_view)>;

// An HTTP proxy reached over plain TCP, asked to tunnel with CONNECT.
struct proxyServer {
    std::string host;  // without brackets for an IPv6 address
    std::uint16_t port = 1080;
    std::string user;  // decoded from the proxy address
    support::secret password;
};

// The proxy for an https connection to `host`: https_proxy, then HTTPS_PROXY, then
// all_proxy, then ALL_PROXY (an empty value counts as unset), unless no_proxy (or
// NO_PROXY) excludes the host. Nothing when no proxy applies; an error for a proxy
// address that can't be used (a scheme other than http, a bad port).
support::result<std::optional<proxyServer>> proxyFor(std::string_view host, const environment& getenv);

// Whether a no_proxy list names the host: "*" alone names every host; a host name
// matches a pattern equal to it or ending it after a dot (a leading dot on the
// pattern is ignored); an IP address matches an equal address or a CIDR range.
// Names compare without regard to ASCII case.
bool excludedByNoProxy(std::string_view host, std::string_view noProxy);

}  // namespace brevanta::net
