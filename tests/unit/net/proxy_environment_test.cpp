#include "net/proxy_environment.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace brevanta::net {
namespace {

environment from(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) {
        const auto found = values.find(std::string(name));
        return found == values.end() ? std::string() : found->second;
    };
}

TEST(ProxyEnvironment, WhichVariableNamesTheProxy) {
    struct proxyCase {
        std::string name;
        std::map<std::string, std::string> env;
        std::string host;  // empty: no proxy
        std::uint16_t port = 0;
    };
    const std::vector<proxyCase> cases = {
        {"nothing set", {}, ""},
        {"https_proxy", {{"https_proxy", "http://proxy.lan:3128"}}, "proxy.lan", 3128},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://upper.lan:3129"}}, "upper.lan", 3129},
        {"lower case first", {{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}}, "lower", 1},
        {"an empty value counts as unset", {{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper:2"}}, "upper", 2},
        {"all_proxy after them", {{"all_proxy", "http://all:3"}, {"ALL_PROXY", "http://ALL:4"}}, "all", 3},
        {"ALL_PROXY last", {{"ALL_PROXY", "http://ALL:4"}}, "ALL", 4},
        {"the protocol's own before all_proxy", {{"all_proxy", "http://all:3"}, {"HTTPS_PROXY", "http://upper:2"}}, "upper", 2},
        {"http_proxy is for plain http", {{"http_proxy", "http://plain:8080"}, {"HTTP_PROXY", "http://plain:8080"}}, ""},
        {"no scheme means http", {{"https_proxy", "proxy.lan:8080"}}, "proxy.lan", 8080},
        {"no port means 1080", {{"https_proxy", "http://proxy.lan"}}, "proxy.lan", 1080},
        {"a path after the address", {{"https_proxy", "http://proxy.lan:8080/"}}, "proxy.lan", 8080},
        {"an IPv6 address", {{"https_proxy", "http://[::1]:8080"}}, "::1", 8080},
        {"a scheme in capitals", {{"https_proxy", "HTTP://proxy.lan:81"}}, "proxy.lan", 81},
        {"excluded by no_proxy", {{"https_proxy", "http://p:1"}, {"no_proxy", "api.brevanta.io"}}, ""},
        {"excluded by NO_PROXY", {{"https_proxy", "http://p:1"}, {"NO_PROXY", ".brevanta.io"}}, ""},
        {"no_proxy before NO_PROXY", {{"https_proxy", "http://p:1"}, {"no_proxy", "other.io"}, {"NO_PROXY", "*"}}, "p", 1},
        {"an empty no_proxy counts as unset", {{"https_proxy", "http://p:1"}, {"no_proxy", ""}, {"NO_PROXY", "*"}}, ""},
    };
    for (const auto& c : cases) {
        const auto chosen = proxyFor("api.brevanta.io", from(c.env));
        ASSERT_TRUE(chosen) << c.name << ": " << chosen.error().message();
        if (c.host.empty()) {
            EXPECT_FALSE(*chosen) << c.name;
            continue;
        }
        ASSERT_TRUE(*chosen) << c.name;
        EXPECT_EQ((*chosen)->host, c.host) << c.name;
        EXPECT_EQ((*chosen)->port, c.port) << c.name;
    }
}

TEST(ProxyEnvironment, CredentialsAreDecoded) {
    const auto chosen = proxyFor("api.brevanta.io", from({{"https_proxy", "http://me%40home:p%3Ass%25w@proxy.lan:3128"}}));
    ASSERT_TRUE(chosen && *chosen);
    EXPECT_EQ((*chosen)->user, "me@home");
    EXPECT_EQ((*chosen)->password, "p:ss%w");
    const auto userOnly = proxyFor("api.brevanta.io", from({{"https_proxy", "http://me@proxy.lan"}}));
    ASSERT_TRUE(userOnly && *userOnly);
    EXPECT_EQ((*userOnly)->user, "me");
    EXPECT_TRUE((*userOnly)->password.empty());
}

TEST(ProxyEnvironment, ProxiesThatCantTunnelAreErrors) {
    for (const std::string address :
         {"https://proxy.lan:443", "socks5://proxy.lan:1080", "socks5h://proxy.lan", "http://proxy.lan:0",
          "http://proxy.lan:65536", "http://proxy.lan:port", "http://:8080", "http://[::1", "http://[::1]x"}) {
        EXPECT_FALSE(proxyFor("api.brevanta.io", from({{"https_proxy", address}}))) << address;
    }
}

TEST(ProxyEnvironment, NoProxyPatterns) {
    struct patternCase {
        std::string host;
        std::string noProxy;
        bool excluded;
    };
    const std::vector<patternCase> cases = {
        {"api.brevanta.io", "", false},
        {"api.brevanta.io", "*", true},
        {"api.brevanta.io", " *", false},
        {"api.brevanta.io", "api.brevanta.io", true},
        {"api.brevanta.io", "brevanta.io", true},
        {"api.brevanta.io", ".brevanta.io", true},
        {"brevanta.io", ".brevanta.io", true},
        {"api.brevanta.io", "BREVANTA.IO", true},
        {"api.brevanta.io", "brevanta.io.", true},
        {"api.brevanta.io.", "brevanta.io", true},
        {"api.brevanta.io", "anta.io", false},
        {"api.brevanta.io", "other.io,  brevanta.io", true},
        {"api.brevanta.io", "other.io brevanta.io", true},
        {"api.brevanta.io", ",,other.io,,", false},
        {"api.brevanta.io", "io.brevanta", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.1", "127.0.0.0/8", true},
        {"127.0.0.1", "10.0.0.0/8", false},
        {"127.0.0.1", "127.0.0.0/33", false},
        {"127.0.0.1", "localhost", false},
        {"::1", "::1", true},
        {"[::1]", "::1", true},
        {"::1", "::/0", false},
        {"::1", "::1/128", true},
        {"127.0.0.1", "127.0.0.1/33", false},
        {"::1", "fe80::/10", false},
        {"::1", "127.0.0.1", false},
        {"localhost", "localhost", true},
    };
    for (const auto& c : cases) EXPECT_EQ(excludedByNoProxy(c.host, c.noProxy), c.excluded) << c.host << " / " << c.noProxy;
}

}  // namespace
}  // namespace brevanta::net
