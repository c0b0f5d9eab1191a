// A test app wired to the programmable TLS server and an in-memory credential store,
// with answers for the account paths and the catalogue.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app/app.hpp"
#include "cli/auth/credentials.hpp"
#include "harness/memory_credentials.hpp"
#include "harness/test_app.hpp"
#include "harness/test_server.hpp"

namespace brevanta::testing {

// A single-record page around `record`.
inline std::string recordPage(std::string_view record, std::string_view missing = "[]") {
    return "{\"data\":[" + std::string(record) + "],\"missing\":" + std::string(missing) + ",\"meta\":{}}";
}

inline constexpr std::string_view acmeIdentity =
    R"({"id":"ws-acme","name":"Acme Odds","status":"active","mode":"live","metering":"credits","credential_kind":"api_key"})";

inline sandbox::serverResponse problemAnswer(int status, std::string code, std::string detail) {
    sandbox::serverResponse r;
    r.status = status;
    r.headers.set("Content-Type", "application/problem+json");
    r.body = R"({"status":)" + std::to_string(status) + R"(,"code":")" + code + R"(","detail":")" + detail + "\"}";
    return r;
}

// 2025-03-07T18:30:00Z, the test app's clock.
inline constexpr std::string_view testNow = "2025-03-07T18:30:00Z";
inline constexpr std::string_view workspaceA = "0f8e6a52-3c1d-4b7e-9a2f-5d6c7b8a9e01";
inline constexpr std::string_view workspaceB = "1a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d";
inline constexpr std::string_view accessToken = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1c2VyIn0.c2lnbmF0dXJl";

class serviceTest : public ::testing::Test {
protected:
    serviceTest() {
        t.a.http = server.client();
        t.a.origin = server.origin();
        t.a.credentials = store;
        // What a command line would set, for the operations called directly.
        t.a.profile = "default";
        t.a.timeout = std::chrono::seconds(25);
        t.a.readKey = [this](const cli::app&, const support::contextRef&) -> support::result<support::secret> {
            ++keyReads;
            return support::secret(typedKey);
        };
    }

    std::string user(std::string_view profile = "default") const { return t.a.origin + "/" + std::string(profile); }
    void saveKey(std::string_view key, std::string_view profile = "default") { store->put(cli::keyService, user(profile), key); }
    // A browser session for `workspace`, expiring at `expires` (RFC 3339).
    void saveSession(std::string_view workspace, std::string_view expires = "2025-03-07T19:30:00Z") {
        store->put(cli::browserService, user(),
                   R"({"access_token":")" + std::string(accessToken) + R"(","workspace":")" + std::string(workspace) +
                       R"(","expires_at":")" + std::string(expires) + "\"}");
    }
    void answerIdentity(std::string_view record = acmeIdentity) {
        server.answer("/v1/account", jsonAnswer(200, recordPage(record)));
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests()) seen.push_back(request.path());
        return seen;
    }

    testServer server;
    std::shared_ptr<memoryCredentials> store = std::make_shared<memoryCredentials>();
    testApp t;
    std::string typedKey = "brv_live_typed_key";
    int keyReads = 0;
};

}  // namespace brevanta::testing
