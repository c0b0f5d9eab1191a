// What every handler of the sandbox shares: its settings, its world, its workspaces and
// the sign-in codes not yet used.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "service/clock.hpp"
#include "service/dataset.hpp"
#include "service/issuer.hpp"
#include "service/workspace.hpp"

namespace brevanta::sandbox {

inline constexpr std::string_view defaultDemoKey = "bvk_sandbox_demo_7c41f2e9a8";
inline constexpr std::uint16_t defaultAPIPort = 18443;
inline constexpr std::uint16_t defaultIssuerPort = 18444;
inline constexpr std::uint16_t defaultWebPort = 18445;

struct serviceSettings {
    std::string apiOrigin = "https://127.0.0.1:18443";
    std::string issuerOrigin = "https://127.0.0.1:18444";
    std::string webOrigin = "https://127.0.0.1:18445";
    std::string demoKey = std::string(defaultDemoKey);
    workspaceState demoState = workspaceState::active;
    // Shown by every API request, whatever its credential.
    faultKind fault = faultKind::none;
    std::chrono::milliseconds slowDelay{3000};
    std::chrono::seconds cursorLifetime{600};
    // Whether the issuer's authorization page asks, or approves or declines at once.
    signInMode signIn = signInMode::ask;
    // The "expires_in" of the access tokens the issuer hands out.
    std::chrono::seconds tokenLifetime{3600};
    // Shown by every odds stream, whatever its credential.
    streamFault stream = streamFault::none;
    // How often a stream sends a frame once it has sent its snapshot.
    std::chrono::milliseconds streamPace{1000};
    // The system clock when empty.
    std::function<timestamp()> clock;
    // One line per request; nothing is logged when empty.
    std::function<void(std::string_view)> log;
};

struct sandboxState {
    sandboxState(serviceSettings s, timestamp startedAt)
        : settings(std::move(s)),
          data(dataset::generate(startedAt)),
          workspaces(settings.demoKey, settings.demoState, startedAt) {}

    const serviceSettings settings;
    const dataset data;
    workspaceDirectory workspaces;
    signInGrants signIns;
};

}  // namespace brevanta::sandbox
