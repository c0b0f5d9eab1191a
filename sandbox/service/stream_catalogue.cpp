#include "service/stream_catalogue.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace brevanta::sandbox {
namespace {

bool confirmed(std::string_view state) { return state == "matched" || state == "source_local"; }

// The one source fixture ID the bindings confirm for the fixture's own source; empty
// when there is none or they disagree.
std::string ownBinding(const fixtureRecord& f, const std::vector<sourceBinding>& bindings) {
    std::string found;
    for (const auto& b : bindings) {
        if (b.sourceID != f.book->sourceID || !confirmed(b.state)) continue;
        if (!found.empty() && found != b.sourceFixtureID) return {};
        found = b.sourceFixtureID;
    }
    return found;
}

bool streamed(const sandboxState& s, const fixtureRecord& f, const workspacePlan& plan, timestamp now) {
    const sportEvent& e = s.data.eventOf(f);
    if (!s.data.current(f, now) || e.postponed) return false;
    if (feedFor(*f.book, e.sport->id) != feedCondition::healthy) return false;
    return allows(plan, f.book->id, e.sport->id, readKind::odds, now);
}

// The earliest streamed fixture of the bookmaker (and sport, when given) whose own
// binding is unambiguous.
const fixtureRecord* earliest(const sandboxState& s, const workspacePlan& plan, timestamp now, std::string_view book,
                              std::string_view sport = {}) {
    for (const auto& f : s.data.fixtures()) {
        if (f.book->id != book || (!sport.empty() && s.data.eventOf(f).sport->id != sport)) continue;
        if (streamed(s, f, plan, now) && !ownBinding(f, f.bindings).empty()) return &f;
    }
    return nullptr;
}

}  // namespace

std::string_view canonicalNamespace(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> aliases{{
        {"pilot", "brevanta_live"},
        {"kambi", "brevanta_regional"},
        {"brevanta_kambi", "brevanta_regional"},
        {"regional", "brevanta_regional"},
        {"velmor_pinnacle", "brevanta_pinnacle"},
    }};
    for (const auto& [alias, canonical] : aliases) {
        if (alias == name) return canonical;
    }
    return name;
}

std::vector<streamListing> streamListings(const sandboxState& s, const workspacePlan& plan, timestamp now) {
    // Pinnacle's earliest football fixture is also announced on the live namespace, so
    // it has no single stream; Harbor Odds' earliest fixture is announced before its
    // binding was confirmed.
    const fixtureRecord* doubled = earliest(s, plan, now, "4", "football");
    const fixtureRecord* unconfirmed = earliest(s, plan, now, "21");
    std::vector<streamListing> out;
    for (const auto& f : s.data.fixtures()) {
        if (!streamed(s, f, plan, now)) continue;
        streamListing listing{&f, std::string(f.book->streamNamespace), f.bindings};
        if (&f == unconfirmed) {
            for (auto& b : listing.bindings) {
                if (b.sourceID == f.book->sourceID) b.state = "proposed";
            }
        }
        out.push_back(listing);
        if (&f == doubled) out.push_back({&f, "brevanta_live", f.bindings});
        // Northgate's feed is announced under two names of the one regional stream.
        if (f.book->id == "7") out.push_back({&f, "brevanta_kambi", f.bindings});
    }
    return out;
}

const fixtureRecord* subscribedFixture(const sandboxState& s, const workspacePlan& plan, std::string_view nameSpace,
                                       std::string_view fixtureID, std::string_view sourceID, timestamp now) {
    const fixtureRecord* chosen = nullptr;
    // Names, not views: a listing's own name goes with the listings at the end of the loop.
    std::set<std::string, std::less<>> namespaces;
    for (const auto& listing : streamListings(s, plan, now)) {
        const fixtureRecord& f = *listing.fixture;
        if (std::to_string(s.data.eventOf(f).canonicalID) != fixtureID || f.book->sourceID != sourceID) continue;
        if (ownBinding(f, listing.bindings).empty()) continue;
        namespaces.emplace(canonicalNamespace(listing.nameSpace));
        chosen = &f;
    }
    if (namespaces.size() != 1 || *namespaces.begin() != nameSpace) return nullptr;
    return chosen;
}

}  // namespace brevanta::sandbox
