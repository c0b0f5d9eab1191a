/*
 * Decides from environment variables whether a host is reached through a proxy. proxyFor() asks
 * the exclusion list first, then takes the first proxy variable that is set, cuts it into scheme,
 * credentials and authority, and hands the authority to splitAuthority(). Three outcomes stay
 * apart: no proxy applies, a proxy to use, or an error for an address that cannot be used. Nothing
 * is cached, so each call reads the environment again through the lookup it is given.
 */
#include "net/proxy_environment.hpp"

#include <array>
#include <boost/asio/ip/address.hpp>
#include <charconv>

#include "support/ascii.hpp"

namespace brevanta::net {
namespace {

namespace ip = boost::asio::ip;

std::string firstSet(const environment& getenv, std::initializer_list<std::string_view> names) {
    for (const auto name : names) {
        if (std::string value = getenv(name); !value.empty()) return value;
    }
    return {};
}

bool blank(char c) { return c == ' ' || c == '\t'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences decoded; a malformed one stays as it is.
template <class Text>
Text percentDecoded(std::string_view text) {
    Text out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two more characters, so "%4" at the end stays as it is. "%40" gives 4 * 16 +
        // 0 = 64, which is '@'. Decoded output is not scanned again: "%2540" becomes "%40".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<ip::address> addressOf(std::string_view text) {
    boost::system::error_code ec;
    const auto address = ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    return address;
}

// Whether `host` lies in `network`/`bits`; no bits (or 0) means that address alone.
bool inRange(const ip::address& host, std::string_view pattern) {
    unsigned bits = 0;
    std::string_view network = pattern;
    if (const auto slash = pattern.find('/'); slash != std::string_view::npos) {
        network = pattern.substr(0, slash);
        const std::string_view digits = pattern.substr(slash + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        // The digits must fill the rest of the pattern: "/", "/8x" and "/-1" match nothing.
        if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    }
    const auto range = addressOf(network);
    // An IPv4 host does not match an IPv6 range or the reverse, so the bits and bytes below refer
    // to the same width.
    if (!range || range->is_v4() != host.is_v4()) return false;
    const auto bytesOf = [](const ip::address& a) {
        std::array<unsigned char, 16> out{};
        if (a.is_v4()) {
            const auto b = a.to_v4().to_bytes();
            std::copy(b.begin(), b.end(), out.begin());
        } else {
            out = a.to_v6().to_bytes();
        }
        return out;
    };
    const unsigned width = host.is_v4() ? 32 : 128;
    if (bits > width) return false;
    if (bits == 0) bits = width;  // as libcurl reads "/0": the one address
    const auto a = bytesOf(host);
    const auto b = bytesOf(*range);
    for (unsigned i = 0; i < bits; ++i) {
        const unsigned mask = 0x80U >> (i % 8);
        if ((a[i / 8] & mask) != (b[i / 8] & mask)) return false;
    }
    return true;
}

}  // namespace

// An IPv6 address needs its brackets here, as the last colon of a bare authority is taken to start
// the port. For "[::1]:8080" the ']' is at index 4, so the host is "::1" and the rest ":8080".
support::result<hostAndPort> splitAuthority(std::string_view authority, std::string_view what) {
    const auto malformed = [what] { return support::failure(std::string(what) + " is malformed"); };
    hostAndPort out;
    std::string_view port;
    // Tells "host:" from "host": a colon with nothing after it is an invalid port, not a missing
    // one.
    bool portGiven = false;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return malformed();
        out.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return malformed();
            port = after.substr(1);
            portGiven = true;
        }
    } else {
        const auto colon = authority.rfind(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            portGiven = true;
        }
    }
    if (out.host.empty()) return support::failure(std::string(what) + " names no host");
    if (portGiven) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
            return support::failure(std::string(what) + " has an invalid port");
        }
        out.port = static_cast<std::uint16_t>(value);
    }
    return out;
}

bool excludedByNoProxy(std::string_view host, std::string_view noProxy) {
    if (noProxy.empty()) return false;
    if (noProxy == "*") return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto address = addressOf(host);
    // "example.org." and "example.org" name the same host; patterns lose their final dot below
    // too.
    if (!address && !host.empty() && host.back() == '.') host.remove_suffix(1);

    std::size_t at = 0;
    while (at < noProxy.size()) {
        while (at < noProxy.size() && blank(noProxy[at])) ++at;
        const std::size_t start = at;
        while (at < noProxy.size() && !blank(noProxy[at]) && noProxy[at] != ',') ++at;
        std::string_view token = noProxy.substr(start, at - start);
        if (!token.empty()) {
            if (address) {
                if (inRange(*address, token)) return true;
            } else {
                if (token.back() == '.') token.remove_suffix(1);
                if (!token.empty() && token.front() == '.') token.remove_prefix(1);
                if (token.size() == host.size()) {
                    if (!token.empty() && support::equalsIgnoringASCIICase(token, host)) return true;
                } else if (!token.empty() && token.size() < host.size() && host[host.size() - token.size() - 1] == '.' &&
                           support::equalsIgnoringASCIICase(token, host.substr(host.size() - token.size()))) {
                    return true;
                }
            }
        }
        while (at < noProxy.size() && (blank(noProxy[at]) || noProxy[at] == ',')) ++at;
    }
    return false;
}

support::result<std::optional<proxyServer>> proxyFor(std::string_view host, const environment& getenv) {
    // Excluded hosts return before the proxy variables are read, so a bad proxy address is no
    // error for them.
    if (excludedByNoProxy(host, firstSet(getenv, {"no_proxy", "NO_PROXY"}))) return std::nullopt;
    const std::string address = firstSet(getenv, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    if (address.empty()) return std::nullopt;

    std::string_view rest = address;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        if (!support::equalsIgnoringASCIICase(rest.substr(0, scheme), "http")) {
            return support::failure("the proxy's scheme is not supported (only http proxies tunnel the WebSocket)");
        }
        rest.remove_prefix(scheme + 3);
    }
    // Path, query and fragment go first, so these characters have to be percent-encoded inside
    // credentials.
    rest = rest.substr(0, rest.find_first_of("/?#"));

    proxyServer proxy;
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = rest.substr(0, at);
        const auto colon = credentials.find(':');
        proxy.user = percentDecoded<std::string>(credentials.substr(0, colon));
        if (colon != std::string_view::npos) proxy.password = percentDecoded<support::secret>(credentials.substr(colon + 1));
        rest.remove_prefix(at + 1);
    }

    auto authority = splitAuthority(rest, "the proxy address");
    if (!authority) return std::unexpected(authority.error());
    proxy.host = std::move(authority->host);
    // Without a port the default of proxyServer stays, 1080.
    if (authority->port) proxy.port = *authority->port;
    return proxy;
}

}  // namespace brevanta::net
