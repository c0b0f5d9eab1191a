// A CLI access token as the test issuers hand it out, and the token endpoint's answer
// that carries it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brevanta::testing {

inline constexpr std::string_view issuedToken = "eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJjbGkifQ.c2lnbmF0dXJl";

// The "scope" member is one the client must ignore.
inline std::string tokenBody(std::string_view type = "Bearer", std::int64_t expiresIn = 3600) {
    return R"({"access_token":")" + std::string(issuedToken) + R"(","token_type":")" + std::string(type) +
           R"(","expires_in":)" + std::to_string(expiresIn) + R"(,"scope":"profile"})";
}

}  // namespace brevanta::testing
