// The program's app pointed at the sandbox that ctest started, for the walks over its
// endpoints.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "cli/app/app.hpp"
#include "net/http_client.hpp"
#include "support/stream.hpp"

namespace brevanta::cli {

// The sandbox's origin and CA come from the environment; nullopt when run outside ctest.
inline std::optional<app> sandboxApp() {
    const char* origin = std::getenv("BREVANTA_E2E_ORIGIN");
    if (origin == nullptr || *origin == '\0') return std::nullopt;
    const char* ca = std::getenv("BREVANTA_E2E_CA");
    app a = newApp(std::make_shared<support::textInput>(), std::make_shared<support::bufferStream>(),
                   std::make_shared<support::bufferStream>());
    a.origin = origin;
    a.timeout = std::chrono::seconds(20);
    net::clientSettings trust;
    trust.caFiles.push_back(ca == nullptr ? std::string() : std::string(ca));
    a.http = net::newHTTPClient(std::move(trust));
    return a;
}

}  // namespace brevanta::cli
