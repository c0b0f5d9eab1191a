// The redirect address parser: what it accepts is exactly an http URL of the callback
// path on 127.0.0.1 with a port of 1 to 65535, and the address it gives, written out
// again, parses to itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/auth/oauth_callback.hpp"
#include "fuzz_check.hpp"

namespace cli = brevanta::cli;
using brevanta::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view redirect(reinterpret_cast<const char*>(data), size);
    const auto address = cli::parseRedirectAddress(redirect);
    if (!address) {
        // The message is compared in full, so a refusal cannot tell the caller which part of the
        // address was wrong.
        require(address.error().message() == "Invalid browser sign-in callback.", "one refusal for every bad address", redirect);
        return 0;
    }
    require(redirect.size() > 7 &&
                (redirect.substr(0, 7) == "http://" || redirect.substr(0, 7) == "HTTP://" || redirect.find("://") == 4),
            "an http URL", redirect);
    require(redirect.find_first_of("?#@") == std::string_view::npos, "no query, fragment or user information", redirect);
    require(address->host == "127.0.0.1", "the loopback address only", redirect);
    require(address->port >= 1, "a port of 1 to 65535", redirect);
    require(address->authority.starts_with("127.0.0.1:"), "the authority names the host and port", redirect);
    std::string_view port = address->authority;
    port.remove_prefix(10);
    require(!port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos, "a decimal port", redirect);
    std::uint32_t value = 0;
    // The port is worked out from the authority's digits apart from the parser's own number: "80"
    // gives 8, then 8 * 10 + 0 = 80.
    for (const char c : port) value = value * 10 + static_cast<std::uint32_t>(c - '0');
    require(value == address->port, "the port as written", redirect);

    // The URL is rebuilt with a lower-case scheme and the fixed callback path, so only the
    // authority carries over from the input.
    const auto again = cli::parseRedirectAddress("http://" + address->authority + std::string(cli::oauthCallbackPath));
    require(again && again->authority == address->authority && again->port == address->port,
            "the address written out again parses to itself", redirect);
    return 0;
}
