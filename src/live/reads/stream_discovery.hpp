// Finding, without guessing, the one WebSocket stream that carries a fixture's odds:
// its namespace, the source whose quotes to take and the fixture's IDs, agreed on by
// the workspace's grants, the fixture's own record and the service's discovery report.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/api/account_records.hpp"
#include "cli/api/records.hpp"
#include "cli/app/app.hpp"
#include "cli/auth/credentials.hpp"
#include "support/context.hpp"
#include "support/error.hpp"
#include "support/json.hpp"
#include "support/time.hpp"

namespace brevanta::live {

// The one shared "no stream" error; every doubt of findStream wraps it, so that the
// odds watch can fall back to a snapshot.
const support::error& noVerifiedStream();

// The service's several names for one stream, reduced to one ("kambi" is
// "brevanta_regional"); other names stay as they are.
std::string_view canonicalStreamNamespace(std::string_view name);

// A fixture's binding to one source.
struct fixtureBinding {
    std::string SourceID;  // number text
    std::string SourceFixtureID;
    std::string State;  // "matched" and "source_local" are confirmed
};

// The source fixture ID of the confirmed bindings of one source; empty when there is
// none or they disagree.
std::string bindingID(std::span<const fixtureBinding> bindings, std::string_view sourceID);

// What a fixture row's original record says about its canonical identity.
struct fixtureOriginal {
    std::string ID;       // number text, "fixture"."id"
    std::string SportID;  // number text, "fixture"."sport_id"
    std::vector<fixtureBinding> Bindings;
};

// One candidate stream of the discovery report.
struct discoveryEntry {
    std::string Namespace;
    std::string FixtureID;  // number text
    std::string SportID;    // number text
    std::optional<support::timestamp> StartsAt;
    std::vector<fixtureBinding> Bindings;
};

// The single record of "/v1/account/coverage?view=stream".
struct streamDiscovery {
    std::vector<discoveryEntry> Fixtures;
};

support::status decodeRecord(support::json::value v, fixtureOriginal& out, cli::recordText& text);
support::status decodeRecord(support::json::value v, streamDiscovery& out, cli::recordText& text);

// The stream a session subscribes to.
struct foundStream {
    std::string Namespace;  // canonical
    std::string SourceID;
    std::string FixtureID;
    std::string SourceFixtureID;
};

// Checks the grants ("websocket" and "odds"), the fixture's canonical identity and its
// source binding, then reads the discovery report (its errors come back unchanged)
// and takes its one consistent answer. Nothing is cached.
support::result<foundStream> findStream(const cli::app& a, const support::contextRef& ctx, const cli::fixtureRow& fixture,
                                        const cli::accessRecord& grants, const cli::requestCredential& credential);

}  // namespace brevanta::live
