// Where the sandbox streams each current fixture's odds: the entries of the stream
// discovery report, and the one fixture a subscription may name. Most fixtures have
// exactly one verified stream; postponed events and feeds in trouble have none; one
// fixture is listed under two namespaces and one with an unconfirmed binding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/clock.hpp"
#include "service/dataset.hpp"
#include "service/sandbox_state.hpp"
#include "service/workspace.hpp"

namespace brevanta::sandbox {

struct streamListing {
    const fixtureRecord* fixture = nullptr;
    std::string nameSpace;  // as the service names it, aliases included
    std::vector<sourceBinding> bindings;
};

// The service's one name for a stream namespace ("kambi" is "brevanta_regional").
std::string_view canonicalNamespace(std::string_view name);

// The discovery report's entries for what the plan lets the workspace read at `now`.
std::vector<streamListing> streamListings(const sandboxState& s, const workspacePlan& plan, timestamp now);

// The fixture whose stream a subscription names (canonical namespace, canonical
// fixture ID, source ID), when exactly that stream is verified and the plan allows it.
const fixtureRecord* subscribedFixture(const sandboxState& s, const workspacePlan& plan, std::string_view nameSpace,
                                       std::string_view fixtureID, std::string_view sourceID, timestamp now);

}  // namespace brevanta::sandbox
